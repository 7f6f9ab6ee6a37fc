import { describe, expect, it } from 'vitest';
import { Borradores } from '../components/conversacion/borradores';
import { filaAnclada } from '../components/conversacion/desplazamiento';
import {
  agruparFilas,
  filasSinteticas,
  filtroLoOculta,
  listaRenderizada,
  pasaFiltro,
} from '../components/conversacion/filas';
import { consultaMencion, sugerenciasMencion, textoConMencion } from '../components/conversacion/menciones';
import { contarReacciones } from '../components/conversacion/reacciones';
import { SerieApertura } from '../data/conversation';
import { marcarMenciones, muestraTexto, textoMostrado } from '../components/conversacion/textoMensaje';
import { textoDia } from '../components/conversacion/tiempo';
import type { FiltroConversacion, VistaFiltro } from '../components/conversacion/tipos';
import type { ChatMessage, ReactionRow } from '../data/messages';
import { HILO, msj, YO } from './conversacion.fixtures';

describe('displayed text', () => {
  const casos: [string, Partial<ChatMessage>, string][] = [
    [
      'image whose content is its own address',
      { message_type: 'image', content: 'https://x.test/a.png' },
      '',
    ],
    ['image with a caption', { message_type: 'image', content: 'mirá esto' }, 'mirá esto'],
    [
      'file name wins over the content',
      { content: '📎 [a.pdf](https://x.test/a)', metadata: { file_name: 'informe.pdf' } },
      'informe.pdf',
    ],
    ['whole attachment marker shows its name', { content: '📎 [plano.png](https://x.test/p)' }, 'plano.png'],
    [
      'a marker inside other text is left as it is',
      { content: 'ver 📎 [plano.png](https://x.test/p)' },
      'ver 📎 [plano.png](https://x.test/p)',
    ],
    ['markup is just text', { content: '<b>hola</b> https://x.test' }, '<b>hola</b> https://x.test'],
  ];
  it.each(casos)('%s', (_, campos, esperado) => {
    expect(textoMostrado(msj({ id: 'm', ...campos }))).toBe(esperado);
  });

  it('hides the text line of voice notes and of referenced files that only repeat their name', () => {
    const voz = msj({ id: 'v' }, { voice_note: true });
    const archivo = msj({ id: 'a' }, { reference_id: 'r1', file_name: 'a.pdf' });
    expect(muestraTexto(voz, textoMostrado(voz))).toBe(false);
    expect(muestraTexto(archivo, textoMostrado(archivo))).toBe(false);
    expect(muestraTexto(msj({ id: 't' }), 'hola')).toBe(true);
  });
});

describe('mention marks', () => {
  it('marks an at sign followed by a listed name, longest first, exact case only', () => {
    const nombres = ['Ana', 'Ana María Paz', 'B'];
    expect(marcarMenciones('hola @Ana María Paz y @ana, @Ana!', nombres)).toEqual([
      { texto: 'hola ', mencion: false },
      { texto: '@Ana María Paz', mencion: true },
      { texto: ' y @ana, ', mencion: false },
      { texto: '@Ana', mencion: true },
      { texto: '!', mencion: false },
    ]);
  });

  it('ignores one-letter names and texts without an at sign', () => {
    expect(marcarMenciones('@B hola', ['B'])).toEqual([{ texto: '@B hola', mencion: false }]);
    expect(marcarMenciones('sin arroba Ana', ['Ana'])).toEqual([{ texto: 'sin arroba Ana', mencion: false }]);
  });
});

describe('rows and filters', () => {
  const texto = msj({ id: 't1' });
  const conArchivo = msj({ id: 'f1' }, { storage_file_id: 's1' });
  const subiendo = msj({ id: 'f2' }, { uploading: true });
  const sistema = msj({ id: 's1', message_type: 'system' });
  const tarea = msj({ id: 'k1', message_type: 'task', content: 'Tarea 1' }, { task_id: 'task-1' });
  const reactivada = msj({ id: 'k2', message_type: 'taskReactivated' });
  const todos = [texto, conArchivo, subiendo, sistema, tarea, reactivada];

  it.each<[FiltroConversacion, string[]]>([
    ['all', ['t1', 'f1', 'f2', 's1', 'k1', 'k2']],
    ['messages', ['t1']],
    ['tasks', ['k1', 'k2']],
    ['files', ['f1', 'f2']],
    ['activity', ['s1']],
  ])('filter %s keeps %j', (filtro, ids) => {
    expect(todos.filter((m) => pasaFiltro(m, filtro)).map((m) => m.id)).toEqual(ids);
  });

  it('makes a task row for a task no message names, at its creation time, until a message names it', () => {
    const tareas = [
      { id: 'task-1', name: 'Tarea 1', user_id: 'u-ana', created_at: '2026-01-01T00:00:00Z' },
      { id: 'task-2', name: 'Tarea 2', user_id: 'u-bruno', created_at: '2026-01-02T00:00:00Z' },
    ];
    expect(filasSinteticas(tareas, [tarea], HILO)).toEqual([
      {
        id: 'synthetic_task_task-2',
        thread_id: HILO,
        sender_id: 'u-bruno',
        sender_name: '',
        message_type: 'task',
        content: 'Tarea 2',
        metadata: { task_id: 'task-2' },
        created_at: '2026-01-02T00:00:00Z',
      },
    ]);
    const filas = listaRenderizada({
      hiloId: HILO,
      mensajes: [texto, tarea],
      tareas,
      filtro: 'all',
      vista: null,
    });
    expect(filas.map((m) => m.id)).toEqual(['synthetic_task_task-2', 't1', 'k1']);
  });

  it('merges the server page of "tasks" with the local task rows without duplicates', () => {
    const tareas = [
      { id: 'task-1', name: 'Tarea 1', user_id: 'u-ana', created_at: '2026-01-01T00:00:00Z' },
      { id: 'task-9', name: 'Tarea 9', user_id: 'u-ana', created_at: '2026-01-03T00:00:00Z' },
    ];
    const antigua = msj(
      { id: 'k9', message_type: 'task', created_at: '2025-06-01T00:00:00Z' },
      { task_id: 'task-9' },
    );
    const vista: VistaFiltro = {
      clave: `${HILO}:tasks`,
      filtro: 'tasks',
      mensajes: [antigua, tarea],
      hayMas: false,
      cargando: false,
    };
    const filas = listaRenderizada({
      hiloId: HILO,
      mensajes: [texto, tarea],
      tareas,
      filtro: 'tasks',
      vista,
    });
    // task-9 is named by the server page, so its synthetic row goes; k1 appears once.
    expect(filas.map((m) => m.id)).toEqual(['k9', 'k1']);
    // A view of another thread or filter is not used.
    const ajena = { ...vista, clave: `otro:tasks` };
    expect(
      listaRenderizada({ hiloId: HILO, mensajes: [tarea], tareas, filtro: 'tasks', vista: ajena }).map(
        (m) => m.id,
      ),
    ).toEqual(['synthetic_task_task-9', 'k1']);
  });

  it('groups by day and author: a separator resets the author run; notices break it', () => {
    const d1 = (h: number) => `2026-03-10T${String(h).padStart(2, '0')}:00:00`;
    const filas = [
      msj({ id: 'a', sender_id: 'u-ana', created_at: d1(9) }),
      msj({ id: 'b', sender_id: 'u-ana', created_at: d1(10) }),
      msj({ id: 'c', sender_id: 'u-bruno', created_at: d1(11) }),
      msj({ id: 's', message_type: 'system', sender_id: 'u-bruno', created_at: d1(12) }),
      msj({ id: 'd', sender_id: 'u-bruno', created_at: d1(13) }),
      msj({ id: 'e', sender_id: 'u-bruno', created_at: '2026-03-11T09:00:00' }),
    ];
    const resumen = agruparFilas(filas).map((e) =>
      e.tipo === 'fecha' ? '|' : `${e.mensaje.id}${e.otroAutor ? '+' : ''}`,
    );
    expect(resumen).toEqual(['|', 'a+', 'b', 'c+', 's', 'd+', '|', 'e+']);
  });

  it('a jump leaves the filter only when the filter would hide the message', () => {
    expect(filtroLoOculta('all', undefined)).toBe(false);
    expect(filtroLoOculta('messages', undefined)).toBe(false);
    expect(filtroLoOculta('tasks', undefined)).toBe(true);
    expect(filtroLoOculta('files', conArchivo)).toBe(false);
    expect(filtroLoOculta('messages', conArchivo)).toBe(true);
  });
});

describe('day separators', () => {
  const ahora = new Date(2026, 11, 16, 15, 0);
  it.each<[string, Date, string, string]>([
    ['today', new Date(2026, 11, 16, 0, 5), 'es', 'Hoy'],
    ['yesterday', new Date(2026, 11, 15, 23, 59), 'en', 'Yesterday'],
    ['a weekday within six days', new Date(2026, 11, 11, 16, 0), 'es', 'Viernes'],
    ['six days back or more: the date', new Date(2026, 11, 10, 14, 0), 'en', 'December 10'],
    ['another year adds it', new Date(2025, 11, 20, 9, 0), 'es', '20 de diciembre de 2025'],
  ])('%s', (_, fecha, locale, esperado) => {
    expect(textoDia(fecha, ahora, locale)).toBe(esperado);
  });
});

describe('mention query and suggestions', () => {
  it.each<[string, string | null]>([
    ['hola @An', 'an'],
    ['@', ''],
    ['hola @ana@Br', 'br'],
    ['hola @ana\nchau', null],
    ['sin arroba', null],
  ])('query of %j is %j', (texto, consulta) => {
    expect(consultaMencion(texto)).toBe(consulta);
  });

  const personas = [
    { id: YO, name: 'Carla Yo' },
    { id: 'p1', name: 'Carlos Ruiz' },
    { id: 'p2', name: 'Ana' },
    { id: 'p3', name: 'Marcela Car' },
    ...['4', '5', '6', '7', '8'].map((n) => ({ id: `p${n}`, name: `Carina ${n}` })),
  ];

  it('suggests other people whose name contains the query, in list order, at most six', () => {
    expect(sugerenciasMencion(personas, 'car', YO).map((p) => p.id)).toEqual([
      'p1',
      'p3',
      'p4',
      'p5',
      'p6',
      'p7',
    ]);
    expect(sugerenciasMencion(personas, null, YO)).toEqual([]);
  });

  it('choosing replaces the at sign and query by the full name and a blank', () => {
    expect(textoConMencion('hola @car', 'Carlos Ruiz')).toBe('hola @Carlos Ruiz ');
    expect(textoConMencion('a@b.com y @', 'Ana')).toBe('a@b.com y @Ana ');
  });
});

describe('drafts and thread loads', () => {
  it('keeps one draft per thread; clearing one or all', () => {
    const b = new Borradores();
    b.guardar('h1', 'uno');
    b.guardar('h2', 'dos');
    expect([b.leer('h1'), b.leer('h2'), b.leer('h3')]).toEqual(['uno', 'dos', '']);
    b.limpiar('h1');
    expect([b.leer('h1'), b.leer('h2')]).toEqual(['', 'dos']);
    b.limpiar();
    expect(b.leer('h2')).toBe('');
  });

  it('a load is current only until a later load or a change of thread', () => {
    const s = new SerieApertura();
    s.abrir('h1');
    const primera = s.pedido('h1');
    expect(primera()).toBe(true);
    const segunda = s.pedido('h1');
    expect([primera(), segunda()]).toEqual([false, true]);
    s.abrir('h2');
    expect(segunda()).toBe(false);
    expect(s.pedido('h1')()).toBe(false);
  });
});

describe('reaction counters', () => {
  it('one counter per emoji in order of first occurrence, marked when the user is among them', () => {
    const fila = (id: string, message_id: string, user_id: string, emoji: string): ReactionRow => ({
      id,
      message_id,
      thread_id: HILO,
      user_id,
      emoji,
    });
    const filas = [
      fila('1', 'm1', 'u-ana', '❤️'),
      fila('2', 'm1', YO, '👍'),
      fila('3', 'm2', YO, '❤️'),
      fila('4', 'm1', 'u-bruno', '❤️'),
    ];
    expect(contarReacciones(filas, 'm1', YO)).toEqual([
      { emoji: '❤️', cantidad: 2, mia: false },
      { emoji: '👍', cantidad: 1, mia: true },
    ]);
  });
});

describe('the row kept in place when rows come in above', () => {
  const v = (clave: string, desde = 0) => ({ clave, desde });
  const casos: [string, string[], string[], { clave: string; desde: number }[], string | null][] = [
    ['an older page before the row in view', ['c', 'd', 'e'], ['a', 'b', 'c', 'd', 'e'], [v('d', 12)], 'd'],
    [
      'an older page after a task row older than it',
      ['t', 'c', 'd'],
      ['t', 'a', 'b', 'c', 'd'],
      [v('c', 5)],
      'c',
    ],
    [
      'the task row in view gave way to its message: the next row in view',
      ['t', 'c', 'd'],
      ['a', 'm', 'b', 'c', 'd'],
      [v('t'), v('c', 40)],
      'c',
    ],
    ['a new row at the bottom', ['c', 'd'], ['c', 'd', 'e'], [v('c')], null],
    ['a row taken out above', ['b', 'c', 'd'], ['c', 'd'], [v('d')], null],
    ['nothing in view that is still there', ['c', 'd'], ['a', 'b'], [v('c')], null],
    ['no layout: the old first row stands for the one in view', ['c', 'd'], ['a', 'c', 'd'], [], 'c'],
  ];
  it.each(casos)('%s', (_, antes, ahora, enVista, esperada) => {
    expect(filaAnclada(antes, ahora, enVista)?.clave ?? null).toBe(esperada);
  });
});
