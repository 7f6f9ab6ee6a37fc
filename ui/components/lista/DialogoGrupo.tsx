import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { CrmClient, PhotoInfo } from '../../data/account';
import {
  groupSaveMessage,
  leaveGroup,
  loadGroupEditor,
  mergePeople,
  saveGroupEdits,
  type ListedPerson,
} from '../../data/groupEditing';
import { getProjectClient } from '../../data/groups';
import { sameIdentity } from '../../data/identity';
import { listMembers } from '../../data/members';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { Desplegable } from '../Desplegable';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';
import { useBusquedaPersonas } from './busquedaPersonas';
import { CampoBuscarPersonas } from './CampoBuscarPersonas';
import { ListaPersonas } from './ListaPersonas';

export interface PropsDialogoGrupo {
  t: Traductores;
  locale: string;
  perfil: SessionProfile;
  /** The selected thread (a project thread). */
  hilo: ChatThread;
  personas: readonly ListedPerson[];
  alCambiarPersonas: (personas: ListedPerson[]) => void;
  clientes: readonly CrmClient[];
  alCambiarClientes: (clientes: CrmClient[]) => void;
  avatares: ReadonlyMap<string, PhotoInfo>;
  /** Shows the saved name and description on the selected thread at once. */
  alActualizarHilo: (hilo: ChatThread) => void;
  alDeseleccionar: () => void;
  alCambiarPantalla: (pantalla: 'chats') => void;
  alRefrescarLista: () => void;
  alAviso: (texto: string) => void;
  /** The thread's WhatsApp group panel, shown under the members. */
  panelWhatsApp?: ReactNode;
}

/**
 * The edit group dialog. Mounted while the screen is "group" with a thread selected; each mount
 * loads the thread's people, clients, client and members.
 */
export function DialogoGrupo({
  t,
  locale,
  perfil,
  hilo,
  personas,
  alCambiarPersonas,
  clientes,
  alCambiarClientes,
  avatares,
  alActualizarHilo,
  alDeseleccionar,
  alCambiarPantalla,
  alRefrescarLista,
  alAviso,
  panelWhatsApp,
}: PropsDialogoGrupo) {
  const [nombre, setNombre] = useState(hilo.name ?? '');
  const [descripcion, setDescripcion] = useState(hilo.description ?? '');
  const [cliente, setCliente] = useState('');
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [busqueda, setBusqueda] = useState('');
  const [faltaNombre, setFaltaNombre] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  // The chosen people start empty: until the members are known, saving would read as removing them all.
  const [miembrosConocidos, setMiembrosConocidos] = useState(false);
  const vivo = useRef(true);
  const perfilActual = useRef(perfil);
  perfilActual.current = perfil;
  const personasActuales = useRef(personas);
  personasActuales.current = personas;
  const inesperado = () => alAviso(t.comun('errorUnexpected'));
  const vigente = (inicio: SessionProfile) => vivo.current && sameIdentity(perfilActual.current, inicio);

  useEffect(() => {
    vivo.current = true;
    const inicio = perfilActual.current;
    loadGroupEditor(inicio, hilo, t.plano('personName')).then(
      (datos) => {
        if (!vigente(inicio)) return;
        alCambiarPersonas(datos.people);
        alCambiarClientes(datos.clients);
        setCliente(datos.clientId ?? '');
        setElegidos(datos.chosenIds);
        setMiembrosConocidos(true);
      },
      () => {
        if (vigente(inicio)) inesperado();
      },
    );
    return () => {
      vivo.current = false;
    };
    // Loaded once per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const buscar = useBusquedaPersonas(
    perfil,
    (respuestas) => alCambiarPersonas(mergePeople(personasActuales.current, respuestas)),
    inesperado,
  );

  /** After a save that did not fully succeed the dialog shows what the backend now holds. */
  const releer = async () => {
    const inicio = perfilActual.current;
    try {
      const [clienteActual, miembros] = await Promise.all([getProjectClient(hilo), listMembers(hilo.id)]);
      if (!vigente(inicio)) return;
      setCliente(clienteActual ?? '');
      setElegidos(miembros.map((m) => m.user_id).filter((id) => id !== inicio.userId));
    } catch {
      /* the toast already says the dialog may be behind; the next opening reads it again */
    }
  };

  const guardar = async () => {
    if (ocupado || !miembrosConocidos) return;
    if (!nombre.trim()) {
      setFaltaNombre(true);
      requestAnimationFrame(() =>
        document.querySelector<HTMLElement>('[data-campo="nombre-grupo"]')?.focus(),
      );
      return;
    }
    setOcupado(true);
    try {
      const resultado = await saveGroupEdits(
        perfil,
        hilo,
        {
          name: nombre,
          description: descripcion,
          clientId: cliente || null,
          chosenIds: elegidos,
          people: personas,
        },
        t.plano('personName'),
      );
      if (resultado.kind === 'missing-name') return;
      if (resultado.saved.includes('name')) {
        alActualizarHilo({ ...hilo, name: nombre.trim(), description: descripcion.trim() });
      }
      if (resultado.kind === 'saved') {
        alCambiarPantalla('chats');
        alRefrescarLista();
        return;
      }
      alAviso(groupSaveMessage(resultado, t) ?? t.comun('errorUnexpected'));
      alRefrescarLista();
      await releer();
    } finally {
      if (vivo.current) setOcupado(false);
    }
  };

  const salir = async () => {
    try {
      await leaveGroup(perfil, hilo);
    } catch {
      inesperado();
      return;
    }
    alDeseleccionar();
    alCambiarPantalla('chats');
    alRefrescarLista();
  };

  return (
    <Ventana
      titulo={t.chat('edit_chat_title')}
      etiquetaCerrar={t.chat('close')}
      alCerrar={() => alCambiarPantalla('chats')}
      ancho="grande"
      data-paridad="canales.grupo|Editar grupo"
      pie={
        <>
          <button
            type="button"
            className="quiet vq-boton vq-boton--texto-peligro vq-separa"
            onClick={() => void salir()}
          >
            <Icono nombre="salir" />
            {t.chat('edit_chat_leave_group')}
          </button>
          <button
            type="button"
            className="vq-boton vq-boton--fantasma"
            onClick={() => alCambiarPantalla('chats')}
          >
            {t.chat('cancel')}
          </button>
          <button
            type="button"
            className="vq-boton vq-boton--primario"
            data-principal
            disabled={ocupado || !miembrosConocidos}
            onClick={() => void guardar()}
          >
            {t.chat('save')}
          </button>
        </>
      }
    >
      <label className="vq-campo">
        {t.plano('name')}
        <input
          data-campo="nombre-grupo"
          required
          aria-invalid={faltaNombre ? 'true' : undefined}
          aria-describedby={faltaNombre ? 'vq-nombre-error' : undefined}
          value={nombre}
          onChange={(e) => {
            setNombre(e.target.value);
            if (e.target.value.trim()) setFaltaNombre(false);
          }}
        />
        {faltaNombre ? (
          <span className="vq-campo__error" role="alert" id="vq-nombre-error">
            {t.plano('groupNameRequired')}
          </span>
        ) : null}
      </label>
      <label className="vq-campo">
        {t.plano('description')}
        <textarea rows={2} value={descripcion} onChange={(e) => setDescripcion(e.target.value)} />
      </label>
      <label className="vq-campo">
        {t.chat('chat_client_optional')}
        <Desplegable value={cliente} disabled={!hilo.project_id} onChange={(e) => setCliente(e.target.value)}>
          <option value="">{t.chat('chat_no_client')}</option>
          {clientes.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </Desplegable>
      </label>
      <section className="vq-seccion">
        <h3 className="vq-seccion__titulo">{t.plano('members')}</h3>
        <CampoBuscarPersonas
          t={t}
          valor={busqueda}
          alCambiar={(texto) => {
            setBusqueda(texto);
            void buscar(texto);
          }}
        />
        <ListaPersonas
          personas={personas}
          miId={perfil.userId}
          elegidos={elegidos}
          varios
          conCorreo={false}
          avatares={avatares}
          locale={locale}
          alCambiar={setElegidos}
        />
      </section>
      {panelWhatsApp}
    </Ventana>
  );
}
