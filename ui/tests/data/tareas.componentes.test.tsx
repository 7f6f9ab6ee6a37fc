// The task components rendered in jsdom on the real data layer and the running local backend: the
// action bar's choices and note dialog, completing a transcription part when its answer is lost, the
// create-task dialog's retry and opening a task chat from "my tasks".
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppTask } from '../../data/tareas';
import type { ChatThread } from '../../data/threads';
import { traductores } from '../../i18n';
import { conFallo } from '../controlPrueba';
import { pantallaDePrueba } from '../foco.disposicion';
import { testControl } from './chat';
import { COMPANY_A, EMAIL, THREAD, USER, signedInAs, sql } from './fixtures';

const t = traductores('es');
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});
// Tasks, notices and task chats are written here: leave the seed as the next suite expects it.
afterAll(async () => {
  await testControl('POST', 'reset');
});

const PAIR_THREAD = THREAD(1); // Ana–Carla
const TRANSCRIPTION = 'b0000000-0000-4000-8000-000000000007';
const ANA_PART = '7c000000-0000-4000-8000-000000000001';

async function comoUsuario(email: string) {
  const capa = await signedInAs(email);
  return {
    ...capa,
    barra: await import('../../components/tareas/BarraAccionesTarea'),
    crear: await import('../../components/tareas/DialogoCrearTarea'),
    usar: await import('../../components/tareas/usarTareas'),
  };
}
type Capa = Awaited<ReturnType<typeof comoUsuario>>;

const fila = <T,>(query: string): T => JSON.parse(sql(`select row_to_json(x) from (${query}) x`)) as T;
const tareaGuardada = (id: string) => fila<AppTask>(`select * from app_tasks where id = '${id}'`);
const hiloGuardado = (id: string) => fila<ChatThread>(`select * from chat_threads where id = '${id}'`);

/** A task made behind the page's back in the Ana–Carla conversation. */
function tareaDe(creador: string, asignado: string, status: string, aprobacion: boolean): string {
  const id = crypto.randomUUID();
  sql(
    `insert into app_tasks (id, institution_id, user_id, user_responsability_id, thread_id, source_type, name,
                            status, working, finalized, requires_approval)
     values ('${id}', '${COMPANY_A}', '${creador}', '${asignado}', '${PAIR_THREAD}', 'chat',
             'Tarea ${id.slice(0, 8)}', '${status}', ${status === 'working'}, false, ${aprobacion})`,
  );
  return id;
}

function Barra({ capa, tarea, d }: { capa: Capa; tarea: AppTask; d: ReturnType<typeof dueño> }) {
  const { BarraAccionesTarea } = capa.barra;
  return (
    <BarraAccionesTarea
      tarea={tarea}
      sesion={capa.profile}
      hilo={{ id: PAIR_THREAD }}
      t={t}
      alAbrirChat={d.abrirChat}
      alCambiar={d.cambio}
      alError={(texto) => d.avisos.push(texto)}
    />
  );
}

function dueño() {
  return { avisos: [] as string[], abrirChat: vi.fn(), cambio: vi.fn(), elegir: vi.fn(), irAChats: vi.fn() };
}

const botones = () =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('.task-actions > button.accion-tarea')).map(
    (b) => b.textContent,
  );

describe('task action bar', () => {
  it('offers each person the actions of their roles and states', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const casos: { que: string; tarea: string; estado: string; acciones: string[] }[] = [
      {
        que: 'creator and assignee at once, waiting for approval',
        tarea: tareaDe(USER.ana, USER.ana, 'waiting_approval', true),
        estado: t.chat('task_status_waiting_approval'),
        acciones: ['task_approve', 'task_reject', 'task_cancel_approval'],
      },
      {
        que: 'a status this version does not know',
        tarea: tareaDe(USER.ana, USER.carla, 'en_revision', false),
        estado: t.chat('task_status_other'),
        acciones: ['task_finish', 'task_abandon'],
      },
      {
        que: 'the creator of a task the assignee is working on',
        tarea: tareaDe(USER.ana, USER.carla, 'working', true),
        estado: t.chat('task_status_working'),
        acciones: ['task_finish', 'task_abandon'],
      },
    ];
    for (const caso of casos) {
      const d = dueño();
      render(<Barra capa={ana} tarea={tareaGuardada(caso.tarea)} d={d} />);
      expect([caso.que, document.querySelector('.estado')?.textContent]).toEqual([caso.que, caso.estado]);
      expect([caso.que, ...botones()]).toEqual([
        caso.que,
        t.chat('task_chat'),
        ...caso.acciones.map((k) => t.chat(k as never)),
      ]);
      cleanup();
    }
  });

  it('approves as creator and assignee at once', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const id = tareaDe(USER.ana, USER.ana, 'waiting_approval', true);
    sql(
      `update app_tasks set sent_for_approval_at = now(), sent_for_approval_by = '${USER.ana}' where id = '${id}'`,
    );
    const d = dueño();
    render(<Barra capa={ana} tarea={tareaGuardada(id)} d={d} />);
    fireEvent.click(screen.getByRole('button', { name: t.chat('task_approve') }));
    await waitFor(() => expect(d.cambio).toHaveBeenCalledTimes(1));
    expect(tareaGuardada(id)).toMatchObject({ status: 'finalized', approved_by: USER.ana });
    expect(d.avisos).toEqual([]);
  });

  it('finalizing asks for a note first, and saves it with the task', async () => {
    const carla = await comoUsuario(EMAIL.carla);
    const id = tareaDe(USER.ana, USER.carla, 'working', false);
    const d = dueño();
    render(<Barra capa={carla} tarea={tareaGuardada(id)} d={d} />);
    fireEvent.click(screen.getByRole('button', { name: t.chat('task_finish') }));
    const dialogo = screen.getByRole('dialog', { name: t.chat('task_finish_note') });
    const guardar = within(dialogo).getByRole('button', { name: t.chat('save') });
    const nota = within(dialogo).getByRole('textbox');
    for (const texto of ['', '   \n ']) {
      fireEvent.change(nota, { target: { value: texto } });
      expect(guardar).toHaveProperty('disabled', true);
      fireEvent.submit(dialogo);
    }
    expect(tareaGuardada(id).status).toBe('working');
    fireEvent.change(nota, { target: { value: 'Entregado en mano' } });
    fireEvent.click(guardar);
    await waitFor(() => expect(d.cambio).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(tareaGuardada(id)).toMatchObject({ status: 'finalized', completion_note: 'Entregado en mano' });
  });
});

describe('completing a transcription part', () => {
  const parteHecha = () =>
    sql(`select completed_at is not null from velmo_platform.transcription_parts where id = '${ANA_PART}'`);

  const casos: { que: string; registrada: boolean; fallar: (hacer: () => Promise<void>) => Promise<void> }[] =
    [
      {
        // The platform records the part, then the answer never arrives: the page's request times out.
        que: 'the answer is lost after the platform recorded it',
        registrada: true,
        fallar: async (hacer) => {
          const fetchReal = globalThis.fetch;
          vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
            const respuesta = await fetchReal(input, init);
            if (String(input instanceof Request ? input.url : input).includes('/complete')) {
              throw new DOMException('The operation timed out.', 'TimeoutError');
            }
            return respuesta;
          });
          await hacer();
        },
      },
      {
        que: 'the platform did not take it',
        registrada: false,
        fallar: (hacer) =>
          conFallo(
            { path: '/platform/transcribe/parts/', method: 'POST', action: 'status', status: 504 },
            hacer,
          ),
      },
    ];

  it.each(casos)('when $que, the reload shows what the platform holds', async (caso) => {
    sql(`update velmo_platform.transcription_parts set completed_at = null, completed_by = null,
           completion_note = null where id = '${ANA_PART}'`);
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    render(<Barra capa={ana} tarea={tareaGuardada(TRANSCRIPTION)} d={d} />);
    const completar = await screen.findByRole<HTMLButtonElement>('button', { name: t.chat('task_finish') });
    await caso.fallar(async () => {
      fireEvent.click(completar);
      expect(completar.disabled).toBe(true);
      // Recorded: the reload shows the part done and its form goes; not recorded: the form is usable again.
      await waitFor(() => expect(caso.registrada ? !completar.isConnected : !completar.disabled).toBe(true));
    });
    expect(parteHecha()).toBe(caso.registrada ? 't' : 'f');
    expect(d.cambio).toHaveBeenCalledTimes(caso.registrada ? 1 : 0);
    const estados = Array.from(document.querySelectorAll('.task-part__estado')).map((e) => e.textContent);
    expect(estados.filter((e) => e === t.chat('task_part_completed'))).toHaveLength(caso.registrada ? 2 : 1);
  });
});

describe('create-task dialog', () => {
  it('a submit that failed halfway, sent again, makes one task for the outside person', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    const creada = vi.fn();
    const { DialogoCrearTarea } = ana.crear;
    const uuid = vi.spyOn(crypto, 'randomUUID');
    render(
      <DialogoCrearTarea
        t={t}
        perfil={ana.profile}
        perfilActual={() => ana.profile}
        hilo={hiloGuardado(PAIR_THREAD)}
        titulo="Carla Ruiz"
        alCerrar={d.elegir}
        alCreada={creada}
        alAviso={(texto) => d.avisos.push(texto)}
      />,
    );
    const nombre = `Medir fachada ${crypto.randomUUID().slice(0, 8)}`;
    const correo = `${crypto.randomUUID().slice(0, 8)}@example.test`;
    fireEvent.change(screen.getByLabelText(t.plano('taskName')), { target: { value: nombre } });
    fireEvent.click(screen.getByLabelText(t.plano('taskByEmail')));
    fireEvent.change(screen.getByLabelText(t.plano('name')), { target: { value: 'Marta Gil' } });
    fireEvent.change(screen.getByLabelText(t.comun('email')), { target: { value: correo } });
    const dialogo = screen.getByRole('dialog');
    const clave = uuid.mock.results[0]!.value as string; // the dialog's key, made when it opened

    // The task is stored; the platform fails to take the invitation.
    const invitacion = `/platform/tasks/${clave}/external-assignee`;
    await conFallo({ path: invitacion, method: 'POST', action: 'status', status: 503 }, async () => {
      fireEvent.submit(dialogo);
      await waitFor(() => expect(d.avisos).toEqual([t.comun('errorUnexpected')]));
    });
    expect(sql(`select name from app_tasks where id = '${clave}'`)).toBe(nombre);
    expect(screen.getByRole('dialog')).toBe(dialogo);
    fireEvent.submit(dialogo);
    await waitFor(() => expect(creada).toHaveBeenCalledTimes(1));

    expect(sql(`select string_agg(id::text, ',') from app_tasks where name = '${nombre}'`)).toBe(clave);
    expect(sql(`select email from velmo_platform.external_assignees where task_id = '${clave}'`)).toBe(
      correo,
    );
    expect(sql(`select count(*) from chat_messages where id = '${clave}'`)).toBe('1');
  });
});

describe('opening a task chat from my tasks', () => {
  const TAREA = 'b0000000-0000-4000-8000-000000000012'; // Ana -> Carla, in the Ana–Carla conversation

  function MisTareas({ capa, hilos, d }: { capa: Capa; hilos: ChatThread[]; d: ReturnType<typeof dueño> }) {
    const [hilo, setHilo] = useState<ChatThread | null>(null);
    const tareas = capa.usar.usarTareas({
      t,
      perfil: capa.profile,
      perfilActual: () => capa.profile,
      hilo,
      titulo: '',
      tareas: [],
      hilos,
      titulos: new Map(),
      elegirHilo: (h) => {
        setHilo(h);
        d.elegir(h);
      },
      irAChats: d.irAChats,
      recargar: () => {},
      avisar: (texto) => d.avisos.push(texto),
    });
    return (
      <>
        <button type="button" onClick={tareas.abrirMisTareas}>
          mis tareas
        </button>
        <output aria-label="padre">{tareas.padre?.id ?? 'ninguno'}</output>
        {tareas.dialogos}
      </>
    );
  }

  it.each([
    { que: 'its conversation is listed: back leads there', listada: true, padre: PAIR_THREAD },
    { que: 'its conversation is not listed: no way back', listada: false, padre: 'ninguno' },
  ])('$que', async ({ listada, padre }) => {
    const carla = await comoUsuario(EMAIL.carla);
    const d = dueño();
    render(<MisTareas capa={carla} hilos={listada ? [hiloGuardado(PAIR_THREAD)] : []} d={d} />);
    fireEvent.click(screen.getByRole('button', { name: 'mis tareas' }));
    const dialogo = await screen.findByRole('dialog', { name: t.chat('my_tasks') });
    fireEvent.click(dialogo.querySelector(`[data-tarea="${TAREA}"]`)!);
    await waitFor(() => expect(d.elegir).toHaveBeenCalledTimes(1));
    const chat = d.elegir.mock.calls[0]![0] as ChatThread;
    expect([chat.context_type, chat.context_id]).toEqual(['task', TAREA]);
    expect(screen.getByRole('status', { name: 'padre' }).textContent).toBe(padre);
    expect(d.irAChats).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
