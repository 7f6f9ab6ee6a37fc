// The task report's rules: which options export, the chart's bars, the blocks of a task, and how a long
// text is carried over pages.
import { describe, expect, it } from 'vitest';
import type { AppTask } from '../data/tareas';
import {
  barra,
  bloquesTarea,
  caracteres,
  escribirBloque,
  fechaHora,
  opcionesIniciales,
  opcionesValidas,
  rangoGrafico,
  SECCIONES,
  type Hoja,
  type OpcionesInforme,
  type Seccion,
} from '../components/informe/reglas';

const opciones = (cambios: Partial<OpcionesInforme>): OpcionesInforme => ({
  ...opcionesIniciales(new Date(2026, 11, 16)),
  ...cambios,
});

describe('report options', () => {
  it.each<[string, Partial<OpcionesInforme>, boolean]>([
    ['defaults', {}, true],
    ['all ignores the dates', { mode: 'all', from: '2026-12-20', to: 'x' }, true],
    ['planned, one day', { mode: 'planned', from: '2026-12-16', to: '2026-12-16' }, true],
    ['planned, from after to', { mode: 'planned', from: '2026-12-17', to: '2026-12-16' }, false],
    ['completed, from after to', { mode: 'completed', from: '2027-01-01', to: '2026-12-31' }, false],
    ['a day that does not exist', { mode: 'planned', from: '2026-02-30', to: '2026-03-02' }, false],
    ['an empty date', { mode: 'completed', from: '', to: '2026-03-02' }, false],
    ['every section off', { sections: new Set() }, false],
    ['one section on', { mode: 'planned', sections: new Set<Seccion>(['dates']) }, true],
  ])('%s', (_, cambios, valida) => {
    expect(opcionesValidas(opciones(cambios))).toBe(valida);
  });

  it('start as today, mode "all", every section on in order', () => {
    const o = opcionesIniciales(new Date(2026, 0, 5, 23, 30));
    expect([o.mode, o.from, o.to]).toEqual(['all', '2026-01-05', '2026-01-05']);
    expect([...o.sections]).toEqual([...SECCIONES]);
  });
});

describe('chart bars', () => {
  const diciembre = rangoGrafico([], opciones({ mode: 'planned', from: '2026-12-01', to: '2026-12-10' }), '');
  const fechas = (start: string | null, end: string | null, deadline: string | null) => ({
    start_date: start,
    end_date: end,
    deadline,
  });
  it.each<[string, ReturnType<typeof fechas>, [number, number] | null]>([
    ['inside the period', fechas('2026-12-03', '2026-12-04', null), [20, 20]],
    ['deadline only: one day on its day', fechas(null, null, '2026-12-05'), [40, 10]],
    ['deadline with a time of day', fechas(null, null, '2026-12-05T18:30:00'), [40, 10]],
    ['start only: one day', fechas('2026-12-01', null, null), [0, 10]],
    ['end wins over the deadline', fechas('2026-12-01', '2026-12-02', '2026-12-09'), [0, 20]],
    ['begins before: cut at the start', fechas('2026-11-20', '2026-12-02', null), [0, 20]],
    ['ends after: cut at the end', fechas('2026-12-09', '2027-01-15', null), [80, 20]],
    ['covers the whole period', fechas('2026-11-01', '2027-02-01', null), [0, 100]],
    ['wholly before: no bar', fechas('2026-11-01', '2026-11-30', null), null],
    ['wholly after: no bar', fechas('2026-12-11', '2026-12-12', null), null],
    ['no dates: no bar', fechas(null, null, null), null],
    ['unreadable dates: no bar', fechas('pronto', 'luego', null), null],
    ['end before start: no bar', fechas('2026-12-06', '2026-12-02', null), null],
  ])('%s', (_, tarea, esperada) => {
    const b = barra(tarea, diciembre);
    expect(b && [Math.round(b.izquierda * 1000) / 1000, Math.round(b.ancho * 1000) / 1000]).toEqual(esperada);
  });

  it('the whole project spans its first to its last date; today when no task has one', () => {
    const todo = opciones({ mode: 'all' });
    const r = rangoGrafico(
      [fechas(null, '2026-12-20', 'mal'), fechas('2026-12-02', null, null), fechas(null, null, '2026-12-31')],
      todo,
      '2026-06-01',
    );
    expect(r).toEqual({ inicio: '2026-12-02', fin: '2026-12-31', dias: 30 });
    expect(rangoGrafico([fechas(null, null, null)], todo, '2026-06-01')).toEqual({
      inicio: '2026-06-01',
      fin: '2026-06-01',
      dias: 1,
    });
    // Across the change to summer time the day count is still whole.
    expect(
      rangoGrafico([], opciones({ mode: 'planned', from: '2026-03-01', to: '2026-03-31' }), '').dias,
    ).toBe(31);
  });
});

describe('task blocks', () => {
  const tarea: AppTask = {
    id: 'b0000000-0000-4000-8000-000000000099',
    name: '<b>Planos</b> 📐 תוכנית',
    status: 'on_hold_by_client',
    user_id: 'u1',
    user_responsability_id: 'u2',
    created_at: '2026-12-01T10:00:00Z',
    thread_id: null,
    institution_id: 'i',
    requires_approval: false,
    source_type: 'chat',
    transcribe_participant_user_ids: null,
    code: '',
    description: '',
    progress_percent: 140,
    start_date: '2026-12-02',
    end_date: '2026-12-09',
    deadline: null,
    finalized_at: '2026-12-10T10:00:00Z',
  };
  const tx = (clave: string) => (clave === 'task_status_finalized' ? 'Terminada' : clave);

  it('prints every section in order, with the fall-backs', () => {
    const bloques = bloquesTarea(
      tarea,
      new Set(SECCIONES),
      [{ id: 'c', task_id: tarea.id, author_name: null, created_at: 'mal', content_text: 'ok' }],
      new Map(),
      tx,
    );
    expect(bloques.map((b) => (b.negrita ? `*${b.texto}` : b.texto))).toEqual([
      `*<b>Planos</b> 📐 תוכנית\ngantt_pdf_code: ${tarea.id}`,
      'gantt_pdf_description\n—',
      'gantt_pdf_assignee: —',
      // A status with no text prints its key; progress is held to 100.
      'gantt_pdf_status: task_status_on_hold_by_client · 100%',
      'gantt_pdf_dates\ngantt_pdf_start: 02/12/2026 00:00\ngantt_pdf_deadline: 09/12/2026 00:00',
      'gantt_pdf_completion: —',
      '*gantt_pdf_comments',
      'pdf_unknown_author · —\nok',
      '─'.repeat(40),
    ]);
  });

  it('a finished task shows 100% and its completion; only the chosen sections', () => {
    const hecha = { ...tarea, status: 'finalized', progress_percent: 10, code: 'F-1' };
    const bloques = bloquesTarea(
      hecha,
      new Set<Seccion>(['status', 'completion', 'identity']),
      [],
      new Map(),
      tx,
    );
    expect(bloques.map((b) => b.texto)).toEqual([
      '<b>Planos</b> 📐 תוכנית\ngantt_pdf_code: F-1',
      'gantt_pdf_status: Terminada · 100%',
      `gantt_pdf_completion: ${fechaHora('2026-12-10T10:00:00Z')}`,
      '─'.repeat(40),
    ]);
  });

  it.each([
    [null, '—'],
    ['', '—'],
    ['no es fecha', '—'],
    ['2026-12-31', '31/12/2026 00:00'],
    ['2026-12-31T09:05:00', '31/12/2026 09:05'],
  ])('date and time of %j', (entrada, salida) => {
    expect(fechaHora(entrada)).toBe(salida);
  });
});

describe('a block carried over pages', () => {
  // Pages that take `capacidad` characters each; the report's writer decides where they break.
  function hojas(capacidad: number) {
    type Caja = { texto: string };
    const paginas: Caja[][] = [[]];
    const actual = () => paginas[paginas.length - 1]!;
    const usados = () => actual().reduce((n, b) => n + caracteres(b.texto).length, 0);
    const hoja: Hoja<Caja> = {
      poner(texto) {
        const b = { texto };
        actual().push(b);
        return b;
      },
      cambiar(b, texto) {
        b.texto = texto;
      },
      quitar(b) {
        actual().splice(actual().indexOf(b), 1);
      },
      cabe: () => usados() <= capacidad,
      vacia: () => actual().length === 0,
      terminarPagina: async () => void paginas.push([]),
    };
    const leidas = () => paginas.map((p) => p.map((b) => b.texto).join('|'));
    return { hoja, leidas };
  }

  it.each<[string, number, string[], string[]]>([
    ['fits on the page', 10, ['abc'], ['abc']],
    ['an empty text prints a dash', 10, [''], ['—']],
    ['continues on the next pages', 4, ['abcdefghij'], ['abcd', 'efgh', 'ij']],
    ['fills the rest of a page first', 4, ['abc', 'defg'], ['abc|d', 'efg']],
    ['starts on a fresh page when nothing fits', 3, ['abc', 'defg'], ['abc', 'def', 'g']],
    ['emoji and accents are never split', 3, ['👩‍💻é́x👍🏽'], ['👩‍💻é́x', '👍🏽']],
  ])('%s', async (_, capacidad, textos, esperadas) => {
    const { hoja, leidas } = hojas(capacidad);
    for (const t of textos) await escribirBloque(hoja, t, false);
    expect(leidas().filter((p) => p !== '')).toEqual(esperadas);
  });

  it('a page that cannot take a single character still gets one, so the report ends', async () => {
    const { hoja, leidas } = hojas(0);
    await escribirBloque(hoja, 'ab', false);
    expect(leidas().filter((p) => p !== '')).toEqual(['a', 'b']);
  });

  it('20,000 characters come out whole, in order', async () => {
    const largo = Array.from({ length: 20_000 }, (_, i) => ['a', 'é', '👍', '<'][i % 4]).join('');
    const { hoja, leidas } = hojas(997);
    await escribirBloque(hoja, largo, false);
    expect(leidas().join('')).toBe(largo);
  });
});
