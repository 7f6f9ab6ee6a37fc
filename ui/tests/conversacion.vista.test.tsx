import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Conversacion, type PropsConversacion } from '../components/conversacion/Conversacion';
import { DialogoCompartirWhatsApp } from '../components/conversacion/DialogoCompartirWhatsApp';
import { irAMensaje } from '../components/conversacion/desplazamiento';
import type { ChatMessage, OutboxEntry, ReactionRow } from '../data/messages';
import type { ChatThread } from '../data/threads';
import { traductores } from '../i18n';
import { v5 } from 'uuid';
import type { ContextoWhatsApp } from '../components/conversacion/contexto';
import { WHATSAPP_BRIDGE_NAMESPACE } from '../data/settings';
import { WhatsAppError, type WhatsAppPerson } from '../data/whatsapp';
import { HILO, msj, YO } from './conversacion.fixtures';
import { pantallaDePrueba } from './foco.disposicion';

const t = traductores('es');

pantallaDePrueba();
afterEach(() => cleanup());

const hiloBase: ChatThread = {
  id: HILO,
  institution_id: 'i-1',
  context_type: 'project',
  context_id: null,
  name: 'Obra norte',
  description: null,
  project_id: null,
  created_by: null,
  active: true,
  last_message_at: null,
  last_message: null,
  last_sender_name: null,
};

function props(cambios: Partial<PropsConversacion> = {}): PropsConversacion {
  const nada = () => {};
  return {
    t,
    idioma: 'es',
    sesion: {
      authId: 'a-yo',
      userId: YO,
      email: 'yo@x.test',
      displayName: 'Yo',
      institutionId: 'i-1',
      institutionName: 'Empresa',
      role: 'member',
      institutions: [],
    },
    hilo: hiloBase,
    titulo: 'Obra norte',
    hiloPadre: null,
    alVolverAlPadre: nada,
    avatares: new Map(),
    mensajes: [],
    tareas: [],
    marcasLectura: new Map(),
    fijados: [],
    reacciones: [],
    personas: [
      { id: YO, name: 'Yo' },
      { id: 'u-ana', name: 'Ana María' },
    ],
    escribiendo: '',
    rechazados: [],
    filtro: 'all',
    alCambiarFiltro: nada,
    vista: null,
    consultarAnteriores: async () => false,
    cargandoAnteriores: false,
    alCargarAnteriores: nada,
    buscandoSalto: false,
    alSaltarA: nada,
    alAlternarReaccion: async () => {},
    alResponder: nada,
    alReintentar: nada,
    alAviso: nada,
    alBuscar: nada,
    alEditarGrupo: nada,
    alInforme: nada,
    menu: null,
    compositor: null,
    ...cambios,
  };
}

const fila = (id: string) => document.getElementById(`message-${id}`)!;

describe('message rows', () => {
  it('shows markup and addresses as plain text and marks mentions of listed people', () => {
    const m = msj({
      id: 'h',
      content: '<img src=x onerror=alert(1)> mirá https://x.test @Ana María y @ana maría',
    });
    render(<Conversacion {...props({ mensajes: [m] })} />);
    const texto = fila('h').querySelector('.bubble__texto')!;
    expect(texto.textContent).toBe(m.content);
    expect(texto.querySelector('img, a')).toBeNull();
    expect([...texto.querySelectorAll('.mencion')].map((e) => e.textContent)).toEqual(['@Ana María']);
  });

  it('groups author runs, hides the own author line for sight only, and marks seen own messages', () => {
    const mensajes = [
      msj({ id: 'a1', sender_id: 'u-ana', created_at: '2026-12-16T09:00:00Z' }),
      msj({ id: 'a2', sender_id: 'u-ana', created_at: '2026-12-16T09:01:00Z' }),
      msj({ id: 'y1', sender_id: YO, sender_name: 'Yo', created_at: '2026-12-16T09:02:00Z' }),
      msj({ id: 'y2', sender_id: YO, sender_name: 'Yo', created_at: '2026-12-16T09:10:00Z' }),
    ];
    render(
      <Conversacion {...props({ mensajes, marcasLectura: new Map([['u-ana', '2026-12-16T09:05:00Z']]) })} />,
    );
    expect(fila('a1').className).toBe('fila fila--otro-autor');
    expect(fila('a2').className).toBe('fila');
    expect(fila('y1').className).toBe('fila fila--mia fila--otro-autor');
    expect(fila('a2').querySelector('.bubble__autor')!.className).toBe('bubble__autor');
    expect(fila('y1').querySelector('.bubble__autor')!.className).toBe('bubble__autor vq-oculto');
    expect(fila('y1').querySelector('.visto')?.getAttribute('aria-label')).toBe(t.chat('stateSeen'));
    expect(fila('y2').querySelector('.visto')).toBeNull();
    expect(fila('a1').querySelector('.visto')).toBeNull();
    expect(document.querySelectorAll('.fecha')).toHaveLength(1);
  });

  it('shows the reply quote, forwarded, edited, pending and pinned marks', () => {
    const m = msj(
      { id: 'r', sender_id: YO },
      {
        reply_to: {
          message_id: 'x',
          sender_name: 'Ana',
          content: '📎 [plano.pdf](https://x.test/p) revisalo',
          message_type: 'text',
        },
        forwarded: { from_thread_id: 'h0', from_message_id: 'm0', original_sender_name: 'Bruno' },
        edited: true,
        pending: true,
      },
    );
    render(
      <Conversacion {...props({ mensajes: [m], fijados: [{ message_id: 'r', content: m.content }] })} />,
    );
    const r = fila('r');
    expect(r.querySelector('.bubble')!.className).toBe('bubble mine is-pendiente');
    expect(r.querySelector('.cita__autor')!.textContent).toBe('Ana');
    expect(r.querySelector('.cita__texto')!.textContent).toBe('plano.pdf revisalo');
    expect(r.querySelector('.cita__texto .vq-clip-en-linea')).not.toBeNull();
    expect(r.querySelector('.bubble__reenviado')!.textContent).toBe(t.chat('forwarded'));
    const pie = r.querySelector('.bubble__pie')!;
    expect(pie.textContent).toContain(t.plano('edited'));
    expect(pie.textContent).toContain(t.chat('send_pending'));
    expect(pie.querySelector('.fijado')).not.toBeNull();
    expect(pie.querySelector('time')!.getAttribute('datetime')).toBe(m.created_at);
  });

  it('draws system and task notices as centred rows, including tasks without a message', () => {
    const mensajes = [
      msj({ id: 's', message_type: 'system', content: 'Ana se unió' }, { action: 'celebrate' }),
      msj({ id: 'k', message_type: 'taskReactivated', content: 'Revisar planos' }, { task_id: 't1' }),
    ];
    const tareas = [
      { id: 't2', name: 'Pedir cotización', user_id: 'u-ana', created_at: '2026-12-16T08:00:00Z' },
    ];
    render(<Conversacion {...props({ mensajes, tareas })} />);
    expect(fila('s').className).toBe('fila fila--centro');
    expect(fila('s').querySelector('.sistema')!.className).toBe('sistema bubble-sistema effect-celebrate');
    expect(fila('k').querySelector('.tarea')!.className).toBe('tarea tarea--reactivada');
    expect(fila('synthetic_task_t2').querySelector('.tarea__titulo')!.textContent).toBe('Pedir cotización');
    // Notices have no reactions; every row has the message menu.
    expect(within(fila('s')).queryByRole('button', { name: t.chat('reaction_add') })).toBeNull();
    expect(within(fila('k')).getByRole('button', { name: t.chat('thread_actions') })).toBeTruthy();
  });
});

describe('filters and paging', () => {
  it('offers the five filters in order with the current one pressed, and switches on press', () => {
    const alCambiarFiltro = vi.fn();
    render(<Conversacion {...props({ filtro: 'files', alCambiarFiltro })} />);
    const botones = within(document.querySelector('.filters .vq-segmentos')!).getAllByRole('button');
    expect(botones.map((b) => b.textContent)).toEqual(
      ['labelAll', 'labelMessages', 'labelTasks', 'labelFiles', 'chat_filter_log'].map((k) =>
        t.chat(k as Parameters<typeof t.chat>[0]),
      ),
    );
    expect(botones.map((b) => b.getAttribute('aria-pressed'))).toEqual([
      'false',
      'false',
      'false',
      'true',
      'false',
    ]);
    expect(botones[3]!.className).toBe('current');
    fireEvent.click(botones[2]!);
    expect(alCambiarFiltro).toHaveBeenCalledWith('tasks');
  });

  it.each([
    ['all', t.chat('stateNoMessages'), false],
    ['messages', t.chat('stateNoMessages'), true],
    ['tasks', t.plano('noTasksHere'), true],
    ['files', t.plano('noFilesHere'), true],
    ['activity', t.plano('noActivityHere'), true],
  ] as const)('empty %s filter says %j', (filtro, texto, volver) => {
    const alCambiarFiltro = vi.fn();
    render(<Conversacion {...props({ filtro, alCambiarFiltro })} />);
    const vacio = document.querySelector('.messages .empty')!;
    expect(vacio.textContent).toContain(texto);
    const boton = within(vacio as HTMLElement).queryByRole('button', { name: t.plano('backToAll') });
    expect(boton !== null).toBe(volver);
    if (boton) {
      fireEvent.click(boton);
      expect(alCambiarFiltro).toHaveBeenCalledWith('all');
    }
  });

  it('shows loading instead of the empty text while a filter page loads', () => {
    const vista = {
      clave: `${HILO}:files`,
      filtro: 'files' as const,
      mensajes: [],
      hayMas: false,
      cargando: true,
    };
    render(<Conversacion {...props({ filtro: 'files', vista })} />);
    expect(screen.getByRole('status').textContent).toBe(t.chat('loading'));
    expect(screen.queryByText(t.plano('noFilesHere'))).toBeNull();
  });

  const cincuenta = (n: number) => Array.from({ length: n }, (_, i) => msj({ id: `p${i}` }));
  const hay = async () => true;
  const vistaTareas = {
    clave: `${HILO}:tasks`,
    filtro: 'tasks' as const,
    mensajes: [],
    hayMas: true,
    cargando: false,
  };
  it.each<[string, boolean, Partial<PropsConversacion>]>([
    ['49 loaded', false, { mensajes: cincuenta(49), consultarAnteriores: hay }],
    ['50 loaded, none older', false, { mensajes: cincuenta(50) }],
    ['50 loaded, older exist', true, { mensajes: cincuenta(50), consultarAnteriores: hay }],
    [
      'the check fails',
      false,
      { mensajes: cincuenta(50), consultarAnteriores: () => Promise.reject(new Error()) },
    ],
    ['tasks without a view', false, { filtro: 'tasks', mensajes: cincuenta(50), consultarAnteriores: hay }],
    ['tasks view with more', true, { filtro: 'tasks', vista: vistaTareas }],
  ])('older button: %s → %s', async (_, esperado, cambios) => {
    render(<Conversacion {...props(cambios)} />);
    await act(async () => {});
    expect(document.querySelector('.mas-antiguos') !== null).toBe(esperado);
  });

  it('asks about older messages before the first loaded one, again when older rows arrive', async () => {
    const consultarAnteriores = vi.fn(async () => true);
    const mensajes = cincuenta(50);
    const { rerender } = render(<Conversacion {...props({ mensajes, consultarAnteriores })} />);
    await act(async () => {});
    expect(document.querySelector('.mas-antiguos')?.textContent).toBe(t.chat('chat_load_more'));
    expect(consultarAnteriores).toHaveBeenCalledWith(HILO, { created_at: mensajes[0]!.created_at, id: 'p0' });
    const antiguo = msj({ id: 'viejo', created_at: '2026-01-01T00:00:00Z' });
    consultarAnteriores.mockImplementation(async () => false);
    rerender(<Conversacion {...props({ mensajes: [antiguo, ...mensajes], consultarAnteriores })} />);
    await act(async () => {});
    expect(consultarAnteriores).toHaveBeenLastCalledWith(HILO, {
      created_at: antiguo.created_at,
      id: 'viejo',
    });
    expect(document.querySelector('.mas-antiguos')).toBeNull();
    // A reload of the same page does not ask again.
    rerender(<Conversacion {...props({ mensajes: [antiguo, ...mensajes], consultarAnteriores })} />);
    await act(async () => {});
    expect(consultarAnteriores).toHaveBeenCalledTimes(2);
  });

  it('the older button is busy and disabled while a page loads, and asks for the page when pressed', async () => {
    const alCargarAnteriores = vi.fn();
    const base = { mensajes: cincuenta(50), alCargarAnteriores, consultarAnteriores: hay };
    const { rerender } = render(<Conversacion {...props(base)} />);
    await act(async () => {});
    fireEvent.click(document.querySelector('.mas-antiguos')!);
    expect(alCargarAnteriores).toHaveBeenCalledTimes(1);
    rerender(<Conversacion {...props({ ...base, cargandoAnteriores: true })} />);
    const boton = document.querySelector<HTMLButtonElement>('.mas-antiguos')!;
    expect([boton.disabled, boton.getAttribute('aria-busy'), boton.textContent]).toEqual([
      true,
      'true',
      t.chat('loading'),
    ]);
  });
});

describe('around the list', () => {
  it('pinned bar: the first 70 characters, the full text as tooltip, a press jumps', () => {
    const largo = 'x'.repeat(90);
    const alSaltarA = vi.fn();
    render(
      <Conversacion
        {...props({
          fijados: [
            { message_id: 'm1', content: largo },
            { message_id: 'm2', content: '' },
          ],
          alSaltarA,
        })}
      />,
    );
    const [primero, segundo] = within(document.querySelector('.pinned') as HTMLElement).getAllByRole(
      'button',
    );
    expect(primero!.textContent).toBe('x'.repeat(70));
    expect(primero!.title).toBe(largo);
    expect(segundo!.textContent).toBe(t.chat('labelPinned'));
    fireEvent.click(segundo!);
    expect(alSaltarA).toHaveBeenCalledWith('m2');
  });

  it('no pinned bar and no typing line when there is nothing to show', () => {
    render(<Conversacion {...props()} />);
    expect(document.querySelector('.pinned')).toBeNull();
    expect(document.querySelector('.typing')).toBeNull();
  });

  it('typing line names who is typing', () => {
    render(<Conversacion {...props({ escribiendo: 'Ana' })} />);
    const linea = document.querySelector('.typing')!;
    expect(linea.getAttribute('role')).toBe('status');
    expect(linea.textContent).toBe(`Ana ${t.chat('chat_typing')}`);
  });

  it("lists this thread's unsent messages with copy and retry", async () => {
    const alReintentar = vi.fn();
    const escribir = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: escribir }, configurable: true });
    const rechazados: OutboxEntry[] = [
      { id: 'o1', threadId: HILO, content: 'no salió' },
      { id: 'o2', threadId: 'otro', content: 'de otro chat' },
    ];
    render(<Conversacion {...props({ rechazados, alReintentar })} />);
    const burbujas = document.querySelectorAll('.bubble.mine.rejected');
    expect(burbujas).toHaveLength(1);
    const b = burbujas[0] as HTMLElement;
    expect(b.querySelector('.bubble__texto')!.textContent).toBe('no salió');
    expect(b.querySelector('.bubble__nota')!.textContent).toBe(t.plano('messageNotSent'));
    fireEvent.click(within(b).getByRole('button', { name: t.plano('copy') }));
    expect(escribir).toHaveBeenCalledWith('no salió');
    fireEvent.click(within(b).getByRole('button', { name: t.plano('retry') }));
    expect(alReintentar).toHaveBeenCalledWith(rechazados[0]);
    // With an unsent item the empty text is not shown.
    expect(screen.queryByText(t.chat('stateNoMessages'))).toBeNull();
  });
});

describe('reactions', () => {
  const m = msj({ id: 'm1' });
  const filas: ReactionRow[] = [
    { id: 'r1', message_id: 'm1', thread_id: HILO, user_id: 'u-ana', emoji: '👍' },
    { id: 'r2', message_id: 'm1', thread_id: HILO, user_id: YO, emoji: '👍' },
    { id: 'r3', message_id: 'm1', thread_id: HILO, user_id: 'u-ana', emoji: '🎉' },
  ];

  it('shows one counter per emoji, pressed when the user reacted, and toggles on press', async () => {
    const alAlternarReaccion = vi.fn<(m: ChatMessage, e: string) => Promise<void>>(async () => {});
    render(<Conversacion {...props({ mensajes: [m], reacciones: filas, alAlternarReaccion })} />);
    const botones = within(fila('m1').querySelector('.reaction-list') as HTMLElement).getAllByRole('button');
    expect(botones.map((b) => [b.textContent, b.getAttribute('aria-pressed'), b.title])).toEqual([
      ['👍 2', 'true', t.chat('reaction_toggle')],
      ['🎉 1', 'false', t.chat('reaction_add')],
    ]);
    expect(botones[0]!.className).toBe('mine');
    fireEvent.click(botones[1]!);
    expect(alAlternarReaccion).toHaveBeenCalledWith(m, '🎉');
  });

  it('a failed toggle shows the unexpected-error toast; the picker stays open on failure', async () => {
    const alAviso = vi.fn();
    const alAlternarReaccion = vi.fn(async () => {
      throw new Error('reaction');
    });
    render(<Conversacion {...props({ mensajes: [m], reacciones: filas, alAlternarReaccion, alAviso })} />);
    fireEvent.click(screen.getByRole('button', { name: '👍 2' }));
    await act(async () => {});
    expect(alAviso).toHaveBeenCalledWith(t.comun('errorUnexpected'));

    fireEvent.click(within(fila('m1')).getByRole('button', { name: t.chat('reaction_add') }));
    const selector = await screen.findByRole('dialog', { name: t.chat('reaction_add') });
    fireEvent.click(within(selector).getByRole('button', { name: '😂' }));
    await act(async () => {});
    expect(alAlternarReaccion).toHaveBeenLastCalledWith(m, '😂');
    expect(screen.queryByRole('dialog', { name: t.chat('reaction_add') })).not.toBeNull();
  });

  it('the picker sends a typed reaction of up to 16 characters and closes on success', async () => {
    const alAlternarReaccion = vi.fn(async () => {});
    render(<Conversacion {...props({ mensajes: [m], alAlternarReaccion })} />);
    fireEvent.click(within(fila('m1')).getByRole('button', { name: t.chat('reaction_add') }));
    const selector = await screen.findByRole('dialog', { name: t.chat('reaction_add') });
    const campo = within(selector).getByRole('textbox', {
      name: t.chat('reaction_other'),
    }) as HTMLInputElement;
    expect(campo.maxLength).toBe(16);
    const enviar = within(selector).getByRole('button', {
      name: t.chat('reaction_other'),
    }) as HTMLButtonElement;
    expect(enviar.disabled).toBe(true);
    fireEvent.change(campo, { target: { value: 'ok' } });
    fireEvent.click(enviar);
    await act(async () => {});
    expect(alAlternarReaccion).toHaveBeenCalledWith(m, 'ok');
    expect(screen.queryByRole('dialog', { name: t.chat('reaction_add') })).toBeNull();
  });
});

describe('row actions, header and jumps', () => {
  it('the message menu replies and copies; task rows offer no reply', async () => {
    const alResponder = vi.fn();
    const escribir = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: escribir }, configurable: true });
    const m = msj({ id: 'm1', content: 'copiame' });
    const k = msj({ id: 'k1', message_type: 'task', content: 'Tarea' });
    render(<Conversacion {...props({ mensajes: [m, k], alResponder })} />);
    const abrirMenu = async (id: string) => {
      fireEvent.click(within(fila(id)).getByRole('button', { name: t.chat('thread_actions') }));
      return screen.findByRole('menu');
    };
    let menu = await abrirMenu('k1');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((o) => o.textContent),
    ).toEqual([t.plano('copy')]);
    fireEvent.keyDown(menu, { key: 'Escape' });
    menu = await abrirMenu('m1');
    fireEvent.click(within(menu).getByRole('menuitem', { name: t.chat('actionReply') }));
    await vi.waitFor(() => expect(alResponder).toHaveBeenCalledWith(m));
    menu = await abrirMenu('m1');
    fireEvent.click(within(menu).getByRole('menuitem', { name: t.plano('copy') }));
    await vi.waitFor(() => expect(escribir).toHaveBeenCalledWith('copiame'));
  });

  it('marks the row under the pointer, one at a time, and forgets it when the pointer leaves', () => {
    render(<Conversacion {...props({ mensajes: [msj({ id: 'a' }), msj({ id: 'b' })] })} />);
    fireEvent.mouseMove(fila('a').querySelector('.bubble__texto')!);
    expect([...document.querySelectorAll('[data-mouse]')]).toEqual([fila('a')]);
    fireEvent.mouseMove(fila('b'));
    expect([fila('a').hasAttribute('data-mouse'), fila('b').hasAttribute('data-mouse')]).toEqual([
      false,
      true,
    ]);
    fireEvent.mouseLeave(document.querySelector('[data-mensajes]')!);
    expect(document.querySelector('[data-mouse]')).toBeNull();
  });

  it('a task thread opened from another shows the way back; only projects offer group editing', () => {
    const alVolverAlPadre = vi.fn();
    const padre = { ...hiloBase, id: 'h-padre', name: 'Obra sur' };
    const { rerender } = render(
      <Conversacion
        {...props({ hilo: { ...hiloBase, context_type: 'task' }, hiloPadre: padre, alVolverAlPadre })}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Obra sur' }));
    expect(alVolverAlPadre).toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: t.chat('edit_chat_title') })).toBeNull();
    const alEditarGrupo = vi.fn();
    rerender(<Conversacion {...props({ alEditarGrupo })} />);
    expect(document.querySelector('.chat-volver')).toBeNull();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Obra norte');
    fireEvent.click(screen.getByRole('button', { name: t.chat('edit_chat_title') }));
    expect(alEditarGrupo).toHaveBeenCalled();
  });

  it('a jump highlights the row it reaches and replays the highlight on a second jump', () => {
    vi.useFakeTimers();
    try {
      render(<Conversacion {...props({ mensajes: [msj({ id: 'a' })] })} />);
      expect(irAMensaje('falta')).toBe(false);
      expect(irAMensaje('a')).toBe(true);
      const burbuja = fila('a').querySelector('.bubble')!;
      expect(burbuja.classList.contains('vq-resaltado')).toBe(true);
      vi.advanceTimersByTime(1000);
      irAMensaje('a');
      vi.advanceTimersByTime(1000);
      expect(burbuja.classList.contains('vq-resaltado')).toBe(true);
      vi.advanceTimersByTime(600);
      expect(burbuja.classList.contains('vq-resaltado')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('WhatsApp in the rows', () => {
  const MARTA = 'persona-1';
  const puente = v5(`persona:${MARTA}`, WHATSAPP_BRIDGE_NAMESPACE);
  const persona = (cambios: Partial<WhatsAppPerson>): WhatsAppPerson => ({
    id: MARTA,
    link_id: 'l-1',
    display_name: null,
    sw_user_id: null,
    match_source: null,
    matched_by: null,
    verified_at: null,
    created_at: '',
    updated_at: '',
    phone_e164: null,
    ...cambios,
  });
  const whatsApp = (cambios: Partial<ContextoWhatsApp> = {}): ContextoWhatsApp => ({
    activo: true,
    conProyecto: true,
    personas: [],
    usuarios: [],
    resultados: new Map(),
    tareasPropias: new Set(),
    alCompartir: () => {},
    alReintentar: () => {},
    alReconocer: async () => {},
    ...cambios,
  });

  it('marks only messages of the derived sender, and shows names and numbers as plain text', () => {
    const deWhatsApp = { source: 'whatsapp', whatsapp: { person_id: MARTA, display_name: 'Marta' } };
    const mensajes = [
      msj({ id: 'w1', sender_id: puente, sender_name: 'Marta' }, deWhatsApp),
      msj({ id: 'w2', sender_id: puente, sender_name: 'Marta' }, deWhatsApp),
      msj({ id: 'falso', sender_id: 'u-ana', sender_name: 'Ana' }, deWhatsApp),
    ];
    const nombres: [string, WhatsAppPerson, string][] = [
      [
        'markup and a control character in the name',
        persona({ display_name: '<img src=x onerror=alert(1)>\u0007M' }),
        '<img src=x onerror=alert(1)>\u0007M',
      ],
      ['markup in the phone number', persona({ phone_e164: '<b>+34</b>' }), '<b>+34</b>'],
    ];
    for (const [caso, p, esperado] of nombres) {
      render(<Conversacion {...props({ mensajes, whatsApp: whatsApp({ personas: [p] }) })} />);
      const autor = fila('w1').querySelector('.bubble__autor')!;
      expect(autor.firstChild?.textContent, caso).toBe(esperado);
      expect(autor.querySelector('.wa-mark')?.textContent, caso).toBe(t.chat('wa_from'));
      expect(document.querySelector('.bubble img, .bubble b'), caso).toBeNull();
      const falso = fila('falso').querySelector('.bubble__autor')!;
      expect(falso.textContent, caso).toBe('Ana');
      expect(falso.querySelector('.wa-mark'), caso).toBeNull();
      cleanup();
    }
  });

  it('offers to recognise an unknown WhatsApp person and tells a refusal apart from other failures', async () => {
    const deWhatsApp = { source: 'whatsapp', whatsapp: { person_id: MARTA, display_name: 'Marta' } };
    const m = msj({ id: 'w', sender_id: puente, sender_name: 'Marta' }, deWhatsApp);
    const reconocer = (personas: WhatsAppPerson[], activo = true) =>
      render(<Conversacion {...props({ mensajes: [m], whatsApp: whatsApp({ personas, activo }) })} />);
    const boton = () => within(fila('w')).queryByRole('button', { name: t.chat('wa_recognize') });
    reconocer([persona({ sw_user_id: 'u-ana' })]);
    expect(boton()).toBeNull();
    cleanup();
    reconocer([persona({})], false);
    expect(boton()).toBeNull();
    cleanup();

    const fallos: [unknown, string][] = [
      [new WhatsAppError(403), t.chat('wa_no_permission')],
      [new WhatsAppError(500), t.chat('wa_error')],
    ];
    for (const [error, aviso] of fallos) {
      const alReconocer = vi.fn(() => Promise.reject(error));
      const alAviso = vi.fn();
      render(
        <Conversacion
          {...props({
            mensajes: [m],
            alAviso,
            whatsApp: whatsApp({
              personas: [persona({})],
              alReconocer,
              usuarios: [{ id: 'u-ana', name: 'Ana María' }],
            }),
          })}
        />,
      );
      fireEvent.click(boton()!);
      fireEvent.change(within(fila('w')).getByLabelText(t.chat('wa_choose_person')), {
        target: { value: 'u-ana' },
      });
      await act(async () => {
        fireEvent.click(within(fila('w')).getByRole('button', { name: t.chat('save') }));
      });
      expect(alReconocer).toHaveBeenCalledWith(MARTA, 'u-ana');
      expect(alAviso).toHaveBeenCalledWith(aviso);
      cleanup();
    }
  });

  it('shows each send result under its message, with a retry only for a failure', () => {
    const alReintentar = vi.fn();
    const mensajes = [
      msj({ id: 's' }),
      msj({ id: 'p' }),
      msj({ id: 'a' }),
      msj({ id: 'f' }),
      msj({ id: 'marcado' }, { whatsapp_sent: true }),
      msj({ id: 'nada' }),
    ];
    const resultados = new Map([
      ['s', 'sent'],
      ['p', 'pending'],
      ['a', 'ambiguous'],
      ['f', 'failed'],
    ] as const);
    render(<Conversacion {...props({ mensajes, whatsApp: whatsApp({ resultados, alReintentar }) })} />);
    const linea = (id: string) => fila(id).querySelector('.bubble__acciones-linea');
    const esperado: [string, string, string][] = [
      ['s', 'wa-result', t.chat('wa_sent')],
      ['p', 'wa-result', t.plano('waPending')],
      ['a', 'wa-result wa-result--aviso', t.plano('waUnconfirmed')],
      ['f', 'wa-result wa-result--falla', `${t.chat('wa_failed')} ${t.chat('wa_retry')}`],
      ['marcado', 'wa-result', t.chat('wa_sent')],
    ];
    for (const [id, clase, texto] of esperado) {
      const marca = linea(id)!.querySelector('.wa-result')!;
      expect([marca.className, marca.textContent], id).toEqual([clase, texto]);
    }
    expect(linea('nada')).toBeNull();
    expect(linea('a')!.querySelector('button')).toBeNull();
    fireEvent.click(within(linea('f') as HTMLElement).getByRole('button', { name: t.chat('wa_retry') }));
    expect(alReintentar).toHaveBeenCalledWith('message', 'f');
  });

  it('offers the user own stored file for sharing only while the link is active', () => {
    const alCompartir = vi.fn();
    const archivo = msj(
      { id: 'arch', sender_id: YO, sender_name: 'Yo', message_type: 'image', content: '' },
      { provider: 'supabase', reference_id: 'ref-1', file_name: 'plano.pdf' },
    );
    const ajeno = msj(
      { id: 'ajeno', message_type: 'image', content: '' },
      { provider: 'supabase', reference_id: 'ref-2' },
    );
    render(<Conversacion {...props({ mensajes: [archivo, ajeno], whatsApp: whatsApp({ alCompartir }) })} />);
    fireEvent.click(within(fila('arch')).getByRole('button', { name: t.chat('wa_send') }));
    expect(alCompartir).toHaveBeenCalledWith('file', 'ref-1', 'plano.pdf');
    expect(within(fila('ajeno')).queryByRole('button', { name: t.chat('wa_send') })).toBeNull();
    cleanup();
    render(
      <Conversacion
        {...props({ mensajes: [archivo], whatsApp: whatsApp({ activo: false, alCompartir }) })}
      />,
    );
    expect(within(fila('arch')).queryByRole('button', { name: t.chat('wa_send') })).toBeNull();
  });

  it('asks before sharing a task, showing its name as plain text', () => {
    const alConfirmar = vi.fn();
    const alCancelar = vi.fn();
    render(
      <DialogoCompartirWhatsApp
        t={t}
        accion="task"
        nombre="<img src=x onerror=alert(1)> Medir"
        alConfirmar={alConfirmar}
        alCancelar={alCancelar}
      />,
    );
    const dialogo = screen.getByRole('dialog', { name: t.chat('wa_send_task_confirm') });
    expect(within(dialogo).getByText('<img src=x onerror=alert(1)> Medir')).toBeTruthy();
    expect(dialogo.querySelector('img')).toBeNull();
    fireEvent.click(within(dialogo).getByRole('button', { name: t.chat('cancel') }));
    expect([alCancelar.mock.calls.length, alConfirmar.mock.calls.length]).toEqual([1, 0]);
    fireEvent.click(within(dialogo).getByRole('button', { name: t.chat('wa_send') }));
    expect(alConfirmar).toHaveBeenCalledTimes(1);
  });
});
