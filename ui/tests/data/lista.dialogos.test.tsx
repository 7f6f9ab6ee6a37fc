// The new chat and edit group dialogs and the thread menu, rendered in jsdom and talking to the
// running local backend through the real data layer.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CrmClient } from '../../data/account';
import type { ListedPerson } from '../../data/groupEditing';
import type { ChatThread } from '../../data/threads';
import { rellenar, traductores } from '../../i18n';
import { pantallaDePrueba } from '../foco.disposicion';
import { CLIENT_MIRAMAR, EMAIL, THREAD, USER, failRequests, signedInAs, sql } from './fixtures';

const t = traductores('es');
// Loads go to the backend: a busy machine needs more than the default second.
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

/** Signed in as `email`, with the list components loaded on the same data layer. */
async function comoUsuario(email: string) {
  const capa = await signedInAs(email);
  return {
    ...capa,
    nuevo: await import('../../components/lista/DialogoNuevoChat'),
    grupo: await import('../../components/lista/DialogoGrupo'),
    menu: await import('../../components/lista/MenuHilo'),
  };
}

/** What the dialogs asked their owner to do. */
function dueño() {
  return {
    avisos: [] as string[],
    pantalla: vi.fn(),
    elegir: vi.fn(),
    refrescar: vi.fn(),
    deseleccionar: vi.fn(),
    actualizar: vi.fn(),
  };
}

type Capa = Awaited<ReturnType<typeof comoUsuario>>;

function NuevoChat({ capa, d }: { capa: Capa; d: ReturnType<typeof dueño> }) {
  const [personas, setPersonas] = useState<ListedPerson[]>([]);
  const [clientes, setClientes] = useState<CrmClient[]>([]);
  const { DialogoNuevoChat } = capa.nuevo;
  return (
    <DialogoNuevoChat
      t={t}
      locale="es"
      perfil={capa.profile}
      personas={personas}
      alCambiarPersonas={setPersonas}
      clientes={clientes}
      alCambiarClientes={setClientes}
      avatares={new Map()}
      alElegirHilo={d.elegir}
      alCambiarPantalla={d.pantalla}
      alRefrescarLista={d.refrescar}
      alAviso={(texto) => d.avisos.push(texto)}
    />
  );
}

function Grupo({ capa, d, hilo }: { capa: Capa; d: ReturnType<typeof dueño>; hilo: ChatThread }) {
  const [personas, setPersonas] = useState<ListedPerson[]>([]);
  const [clientes, setClientes] = useState<CrmClient[]>([]);
  const { DialogoGrupo } = capa.grupo;
  return (
    <DialogoGrupo
      t={t}
      locale="es"
      perfil={capa.profile}
      hilo={hilo}
      personas={personas}
      alCambiarPersonas={setPersonas}
      clientes={clientes}
      alCambiarClientes={setClientes}
      avatares={new Map()}
      alActualizarHilo={d.actualizar}
      alDeseleccionar={d.deseleccionar}
      alCambiarPantalla={d.pantalla}
      alRefrescarLista={d.refrescar}
      alAviso={(texto) => d.avisos.push(texto)}
    />
  );
}

const eleccion = (nombre: string) => screen.getByText(nombre).closest('label')!.querySelector('input')!;
const elegidas = () =>
  Array.from(document.querySelectorAll<HTMLInputElement>('.person-list input'))
    .filter((i) => i.checked)
    .map((i) => i.closest('label')?.querySelector('.persona__nombre')?.textContent);
const principal = () => document.querySelector<HTMLButtonElement>('[data-principal]')!;
const members = (threadId: string) =>
  sql(`select user_id from chat_thread_members where thread_id = '${threadId}' order by user_id`)
    .split('\n')
    .filter(Boolean);

describe('new chat dialog', () => {
  it('with a blank group name offers one person and opens the personal chat', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    render(<NuevoChat capa={ana} d={d} />);
    const dialogo = screen.getByRole('dialog', { name: 'Nuevo chat' });
    expect(dialogo.getAttribute('data-paridad')).toBe('canales.nuevo|Nuevo chat');
    await screen.findByText('Bruno Díaz');
    expect(screen.queryByText('Ana Torres')).toBeNull(); // never oneself
    expect(screen.getByText('bruno@velmo.test').className).toBe('persona__correo');
    expect(principal().disabled).toBe(true);

    fireEvent.change(screen.getByPlaceholderText(t.chat('chat_group_name_placeholder')), {
      target: { value: '   ' },
    });
    expect(eleccion('Bruno Díaz').type).toBe('radio');
    expect(screen.queryByText(t.chat('chat_client_optional'))).toBeNull();
    fireEvent.click(eleccion('Carla Ruiz'));
    fireEvent.click(eleccion('Bruno Díaz'));
    expect(elegidas()).toEqual(['Bruno Díaz']);
    expect(principal().textContent).toBe(t.chat('new_chat'));
    fireEvent.click(principal());

    await waitFor(() => expect(d.elegir).toHaveBeenCalledTimes(1));
    expect((d.elegir.mock.calls[0]![0] as ChatThread).id).toBe(THREAD(2));
    expect(d.pantalla).toHaveBeenCalledWith('chats');
    expect(d.refrescar).toHaveBeenCalledTimes(1);
    expect(d.avisos).toEqual([]);
  });

  it('with a group name creates a group of the chosen people for the chosen client', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    render(<NuevoChat capa={ana} d={d} />);
    await screen.findByText('Carla Ruiz');
    fireEvent.change(screen.getByPlaceholderText(t.chat('chat_group_name_placeholder')), {
      target: { value: ' Obra Sur ' },
    });
    expect(eleccion('Bruno Díaz').type).toBe('checkbox');
    expect(principal().textContent).toBe(t.chat('create_group'));
    fireEvent.change(screen.getByLabelText(t.plano('description')), { target: { value: 'Planos y obra' } });
    fireEvent.change(screen.getByLabelText(t.chat('chat_client_optional')), {
      target: { value: CLIENT_MIRAMAR.id },
    });
    fireEvent.click(eleccion('Carla Ruiz'));
    fireEvent.click(eleccion('Bruno Díaz'));
    fireEvent.submit(screen.getByRole('dialog'));

    await waitFor(() => expect(d.elegir).toHaveBeenCalledTimes(1));
    const hilo = d.elegir.mock.calls[0]![0] as ChatThread;
    expect([hilo.name, hilo.description, hilo.context_type]).toEqual([
      '[Hotel Miramar] Obra Sur',
      'Planos y obra',
      'project',
    ]);
    expect(members(hilo.id)).toEqual([USER.ana, USER.bruno, USER.carla].sort());
    expect(d.pantalla).toHaveBeenCalledWith('chats');
  });

  it('asks the people search from two characters on, and says so when it fails', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    render(<NuevoChat capa={ana} d={d} />);
    await screen.findByText('Carla Ruiz');
    const nombres = () => Array.from(document.querySelectorAll('.persona__nombre')).map((n) => n.textContent);
    const antes = nombres();
    const busqueda = screen.getByRole('searchbox', { name: t.chat('search_external_user') });
    expect(busqueda.getAttribute('placeholder')).toBe(t.chat('search_external_placeholder'));
    const falla = failRequests((url) => url.includes('/platform/users/search'));
    fireEvent.change(busqueda, { target: { value: 'd' } });
    await waitFor(() => expect(nombres()).toEqual(antes));
    expect(falla.failed).toEqual([]);
    fireEvent.change(busqueda, { target: { value: 'di' } });
    await waitFor(() => expect(d.avisos).toEqual([t.comun('errorUnexpected')]));
    falla.restore();
    expect(falla.failed).toHaveLength(1);
    expect(nombres()).toEqual(antes);
    expect(d.elegir).not.toHaveBeenCalled();
  });

  it('keeps the dialog and says so when the conversation cannot be made', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueño();
    render(<NuevoChat capa={ana} d={d} />);
    await screen.findByText('Carla Ruiz');
    fireEvent.change(screen.getByPlaceholderText(t.chat('chat_group_name_placeholder')), {
      target: { value: 'Nunca' },
    });
    fireEvent.click(eleccion('Carla Ruiz'));
    const falla = failRequests((url, m) => m === 'POST' && url.includes('/rest/v1/chat_threads'));
    fireEvent.click(principal());
    await waitFor(() => expect(d.avisos).toEqual([t.comun('errorUnexpected')]));
    falla.restore();
    expect(d.pantalla).not.toHaveBeenCalled();
    expect(d.elegir).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(elegidas()).toEqual(['Carla Ruiz']);
  });
});

describe('edit group dialog', () => {
  async function grupoNuevo(ana: Capa) {
    return ana.groups.createGroup(
      ana.profile,
      'Edición',
      'antes',
      [{ id: USER.bruno }, { id: USER.diego }],
      null,
    );
  }

  it('opens with the members ticked, outsiders included, and the client of its project', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = (await ana.threads.getConversation(THREAD(4)))!;
    render(<Grupo capa={ana} d={dueño()} hilo={hilo} />);
    const dialogo = screen.getByRole('dialog', { name: t.chat('edit_chat_title') });
    expect(dialogo.getAttribute('data-paridad')).toBe('canales.grupo|Editar grupo');
    expect(dialogo.className).toContain('vq-ventana--grande');
    await waitFor(() => expect(elegidas()).toEqual(['Bruno Díaz', 'Carla Ruiz']));
    expect(screen.getByLabelText<HTMLInputElement>(t.plano('name')).value).toBe(
      '[Hotel Miramar] Proyecto Faro',
    );
    const cliente = screen.getByLabelText<HTMLSelectElement>(t.chat('chat_client_optional'));
    await waitFor(() => expect(cliente.value).toBe(CLIENT_MIRAMAR.id));
    expect(cliente.disabled).toBe(false);
    expect(document.querySelector('.persona__correo')).toBeNull();

    cleanup();
    const sinProyecto = (await ana.threads.getConversation(THREAD(11)))!;
    render(<Grupo capa={ana} d={dueño()} hilo={sinProyecto} />);
    await waitFor(() => expect(elegidas()).toEqual(['Carla Ruiz', 'Diego Mena']));
    expect(screen.getByLabelText<HTMLSelectElement>(t.chat('chat_client_optional')).disabled).toBe(true);
  });

  it('cannot save before the members are known, so an early press or a failed load removes nobody', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = await grupoNuevo(ana);
    const antes = members(hilo.id);
    const d = dueño();

    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    expect(principal().disabled).toBe(true);
    fireEvent.click(principal());
    await waitFor(() => expect(elegidas()).toEqual(['Bruno Díaz', 'Diego Mena']));
    expect(principal().disabled).toBe(false);
    cleanup();

    const falla = failRequests((url) => url.includes('/rpc/lookup_user_institutions'));
    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    await waitFor(() => expect(d.avisos).toEqual([t.comun('errorUnexpected')]));
    falla.restore();
    fireEvent.click(principal());
    expect(principal().disabled).toBe(true);
    // A save would have started at the press: give it time to reach the backend, then look there.
    await new Promise((r) => setTimeout(r, 500));
    expect(members(hilo.id)).toEqual(antes);
    expect(sql(`select count(*) from chat_messages where thread_id = '${hilo.id}'`)).toBe('1');
    expect(d.pantalla).not.toHaveBeenCalled();
    expect(d.avisos).toHaveLength(1);
  });

  it('asks for a name before saving anything', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = await grupoNuevo(ana);
    const d = dueño();
    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    await waitFor(() => expect(elegidas()).toHaveLength(2));
    const nombre = screen.getByLabelText<HTMLInputElement>(t.plano('name'));
    expect(nombre.required).toBe(true);
    fireEvent.change(nombre, { target: { value: '  ' } });
    fireEvent.click(principal());
    const error = await screen.findByRole('alert');
    expect([error.id, error.className, error.textContent]).toEqual([
      'vq-nombre-error',
      'vq-campo__error',
      t.plano('groupNameRequired'),
    ]);
    expect(nombre.getAttribute('aria-invalid')).toBe('true');
    expect(nombre.getAttribute('aria-describedby')).toBe('vq-nombre-error');
    await waitFor(() => expect(document.activeElement).toBe(nombre));
    fireEvent.change(nombre, { target: { value: 'Otra' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(nombre.getAttribute('aria-invalid')).toBeNull();
    expect(sql(`select name from chat_threads where id = '${hilo.id}'`)).toBe('Edición');
    expect(d.pantalla).not.toHaveBeenCalled();
  });

  it('after a partial save says what was saved and who could not be removed, and shows the group again', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = await grupoNuevo(ana);
    const d = dueño();
    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    await waitFor(() => expect(elegidas()).toEqual(['Bruno Díaz', 'Diego Mena']));
    fireEvent.change(screen.getByLabelText(t.plano('name')), { target: { value: ' Edición 2 ' } });
    fireEvent.change(screen.getByLabelText(t.plano('description')), { target: { value: 'después' } });
    fireEvent.click(eleccion('Bruno Díaz'));
    fireEvent.click(eleccion('Diego Mena'));
    fireEvent.click(eleccion('Carla Ruiz'));
    const falla = failRequests(
      (url, m) => m === 'DELETE' && url.includes('/rest/v1/chat_thread_members') && url.includes(USER.diego),
    );
    fireEvent.click(principal());
    await waitFor(() => expect(d.avisos).toHaveLength(1));
    falla.restore();

    const partes = hilo.project_id
      ? `${t.plano('name')}, ${t.chat('edit_chat_section_client')}`
      : t.plano('name');
    expect(d.avisos[0]).toBe(
      [
        rellenar(t.plano('savedParts'), 'hechos', partes),
        rellenar(t.plano('membersAdded'), 'nombres', 'Carla Ruiz'),
        rellenar(t.plano('membersRemoved'), 'nombres', 'Bruno Díaz'),
        rellenar(t.plano('membersRemoveFailed'), 'nombres', 'Diego Mena'),
        t.plano('groupReread'),
      ].join(' '),
    );
    expect(d.actualizar).toHaveBeenCalledWith(
      expect.objectContaining({ id: hilo.id, name: 'Edición 2', description: 'después' }),
    );
    expect(d.refrescar).toHaveBeenCalledTimes(1);
    expect(d.pantalla).not.toHaveBeenCalled();
    // Re-read from the backend: the outsider is still a member.
    await waitFor(() => expect(elegidas()).toEqual(['Carla Ruiz', 'Diego Mena']));
    expect(members(hilo.id)).toEqual([USER.ana, USER.carla, USER.diego].sort());
  });

  it('closes after a full save without a message', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = await grupoNuevo(ana);
    const d = dueño();
    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    await waitFor(() => expect(elegidas()).toHaveLength(2));
    fireEvent.click(eleccion('Diego Mena'));
    fireEvent.click(principal());
    await waitFor(() => expect(d.pantalla).toHaveBeenCalledWith('chats'));
    expect(d.refrescar).toHaveBeenCalledTimes(1);
    expect(d.avisos).toEqual([]);
    expect(members(hilo.id)).toEqual([USER.ana, USER.bruno].sort());
  });

  it('leaves the group at the first press, without asking', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const hilo = await grupoNuevo(ana);
    const d = dueño();
    render(<Grupo capa={ana} d={d} hilo={hilo} />);
    const salir = screen.getByRole('button', { name: t.chat('edit_chat_leave_group') });
    expect(salir.className).toBe('quiet vq-boton vq-boton--texto-peligro vq-separa');
    fireEvent.click(salir);
    await waitFor(() => expect(d.pantalla).toHaveBeenCalledWith('chats'));
    expect(d.deseleccionar).toHaveBeenCalledTimes(1);
    expect(d.refrescar).toHaveBeenCalledTimes(1);
    expect(members(hilo.id)).toEqual([USER.bruno, USER.diego].sort());
    expect(screen.queryAllByRole('dialog')).toHaveLength(1); // no confirmation came up
  });
});

describe('thread menu', () => {
  function Menu({
    capa,
    hilo,
    d,
  }: {
    capa: Capa;
    hilo: ChatThread;
    d: ReturnType<typeof dueño> & { cuentas: Map<string, number>; foco: string[]; confirmar: string[] };
  }) {
    const { MenuHilo } = capa.menu;
    return (
      <MenuHilo
        t={t}
        perfil={capa.profile}
        hilo={hilo}
        alCambiarNoLeidos={(id, n) => d.cuentas.set(id, n)}
        alDeseleccionar={d.deseleccionar}
        alRefrescarLista={d.refrescar}
        alDevolverFoco={(id) => d.foco.push(id)}
        alConfirmar={(tipo) => d.confirmar.push(tipo)}
        alAviso={(texto) => d.avisos.push(texto)}
      />
    );
  }
  const dueñoMenu = () => ({
    ...dueño(),
    cuentas: new Map<string, number>(),
    foco: [] as string[],
    confirmar: [] as string[],
  });
  const elegirOpcion = async (texto: string) => {
    fireEvent.click(screen.getByRole('button', { name: t.chat('thread_actions') }));
    fireEvent.click(await screen.findByRole('menuitem', { name: texto }));
  };
  const manual = (threadId: string) =>
    sql(
      `select manually_unread from chat_read_state where thread_id = '${threadId}' and user_id = '${USER.ana}'`,
    );

  it('marks a thread unread: the count becomes 1, the thread closes and the focus goes to its entry', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    await ana.readState.markRead(THREAD(1), USER.ana);
    const d = dueñoMenu();
    render(<Menu capa={ana} hilo={(await ana.threads.getConversation(THREAD(1)))!} d={d} />);
    await elegirOpcion(t.chat('mark_as_unread'));
    await waitFor(() => expect(d.cuentas.get(THREAD(1))).toBe(1));
    expect(manual(THREAD(1))).toBe('t');
    expect((await ana.readState.loadUnreadCounts(ana.profile)).get(THREAD(1))).toBe(1);
    expect(d.deseleccionar).toHaveBeenCalledTimes(1);
    expect(d.foco).toEqual([THREAD(1)]);
    await ana.readState.markRead(THREAD(1), USER.ana);
  });

  it('a refused mark leaves everything as it was and says so', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    await ana.readState.markRead(THREAD(1), USER.ana);
    const d = dueñoMenu();
    render(<Menu capa={ana} hilo={(await ana.threads.getConversation(THREAD(1)))!} d={d} />);
    const falla = failRequests((url) => url.includes('/rpc/chat_set_manually_unread'));
    await elegirOpcion(t.chat('mark_as_unread'));
    await waitFor(() => expect(d.avisos).toEqual([t.plano('unreadFailed')]));
    falla.restore();
    expect(d.cuentas.size).toBe(0);
    expect(d.deseleccionar).not.toHaveBeenCalled();
    expect(manual(THREAD(1))).toBe('f');
  });

  it('reopens an archived group and asks for a confirmation before archiving or deleting a project', async () => {
    const ana = await comoUsuario(EMAIL.ana);
    const d = dueñoMenu();
    try {
      render(<Menu capa={ana} hilo={(await ana.threads.getConversation(THREAD(7)))!} d={d} />);
      await elegirOpcion(t.plano('reopen'));
      await waitFor(() => expect(d.refrescar).toHaveBeenCalledTimes(1));
      expect(sql(`select active from chat_threads where id = '${THREAD(7)}'`)).toBe('t');
      expect(d.deseleccionar).toHaveBeenCalledTimes(1);
      expect(d.foco).toEqual([THREAD(7)]);
    } finally {
      sql(`update chat_threads set active = false where id = '${THREAD(7)}'`);
    }
    cleanup();
    render(<Menu capa={ana} hilo={(await ana.threads.getConversation(THREAD(4)))!} d={d} />);
    await elegirOpcion(t.chat('delete_project'));
    await waitFor(() => expect(d.confirmar).toEqual(['delete_project']));
    expect(sql(`select active from chat_threads where id = '${THREAD(4)}'`)).toBe('t');
  });
});
