import { useEffect, useRef, useState } from 'react';
import type { CrmClient, PhotoInfo } from '../../data/account';
import {
  loadNewConversation,
  mergePeople,
  startConversation,
  type ListedPerson,
} from '../../data/groupEditing';
import { sameIdentity } from '../../data/identity';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { Desplegable } from '../Desplegable';
import { Ventana } from '../Ventana';
import { useBusquedaPersonas } from './busquedaPersonas';
import { CampoBuscarPersonas } from './CampoBuscarPersonas';
import { ListaPersonas } from './ListaPersonas';

export interface PropsDialogoNuevoChat {
  t: Traductores;
  locale: string;
  perfil: SessionProfile;
  /** The shared people list (the owner loads avatars for it). */
  personas: readonly ListedPerson[];
  alCambiarPersonas: (personas: ListedPerson[]) => void;
  clientes: readonly CrmClient[];
  alCambiarClientes: (clientes: CrmClient[]) => void;
  avatares: ReadonlyMap<string, PhotoInfo>;
  alElegirHilo: (hilo: ChatThread) => void;
  alCambiarPantalla: (pantalla: 'chats') => void;
  alRefrescarLista: () => void;
  alAviso: (texto: string) => void;
}

/**
 * The new chat dialog. Mounted while the screen is "new"; each mount starts empty and loads the
 * company's people and clients. With a group name it creates a group, otherwise a personal chat.
 */
export function DialogoNuevoChat({
  t,
  locale,
  perfil,
  personas,
  alCambiarPersonas,
  clientes,
  alCambiarClientes,
  avatares,
  alElegirHilo,
  alCambiarPantalla,
  alRefrescarLista,
  alAviso,
}: PropsDialogoNuevoChat) {
  const [nombreGrupo, setNombreGrupo] = useState('');
  const [descripcion, setDescripcion] = useState('');
  const [busqueda, setBusqueda] = useState('');
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [cliente, setCliente] = useState('');
  const [enviando, setEnviando] = useState(false);
  const colegas = useRef<ListedPerson[]>([]);
  const perfilActual = useRef(perfil);
  perfilActual.current = perfil;
  const inesperado = () => alAviso(t.comun('errorUnexpected'));

  useEffect(() => {
    let vivo = true;
    const inicio = perfilActual.current;
    loadNewConversation(inicio).then(
      ({ people, clients }) => {
        if (!vivo || !sameIdentity(perfilActual.current, inicio)) return;
        colegas.current = people;
        alCambiarPersonas(people);
        alCambiarClientes(clients);
      },
      () => {
        if (vivo) alAviso(t.comun('errorUnexpected'));
      },
    );
    return () => {
      vivo = false;
    };
    // Loaded once per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const personasActuales = useRef(personas);
  personasActuales.current = personas;
  const elegidosActuales = useRef(elegidos);
  elegidosActuales.current = elegidos;
  const buscar = useBusquedaPersonas(
    perfil,
    (respuestas) => {
      // People already chosen from an earlier answer stay on the list, so they are not dropped.
      const elegidosFuera = personasActuales.current.filter(
        (p) => elegidosActuales.current.includes(p.id) && !respuestas.some((r) => r.id === p.id),
      );
      alCambiarPersonas(mergePeople(mergePeople(colegas.current, respuestas), elegidosFuera));
    },
    inesperado,
  );

  const esGrupo = nombreGrupo.trim() !== '';
  const enviar = async () => {
    if (elegidos.length === 0 || enviando) return;
    const gente = personas.filter((p) => elegidos.includes(p.id));
    setEnviando(true);
    try {
      const hilo = await startConversation(perfil, {
        groupName: nombreGrupo,
        description: descripcion,
        people: gente,
        client: clientes.find((c) => c.id === cliente) ?? null,
      });
      alElegirHilo(hilo);
      alCambiarPantalla('chats');
      setElegidos([]);
      setNombreGrupo('');
      setCliente('');
      alRefrescarLista();
    } catch {
      inesperado();
    } finally {
      setEnviando(false);
    }
  };

  return (
    <Ventana
      titulo={t.chat('new_chat')}
      etiquetaCerrar={t.chat('close')}
      alCerrar={() => alCambiarPantalla('chats')}
      ancho="media"
      data-paridad="canales.nuevo|Nuevo chat"
      alEnviar={() => void enviar()}
      pie={
        <>
          <button
            type="button"
            className="vq-boton vq-boton--fantasma"
            onClick={() => alCambiarPantalla('chats')}
          >
            {t.chat('cancel')}
          </button>
          <button
            type="submit"
            className="vq-boton vq-boton--primario"
            data-principal
            disabled={elegidos.length === 0 || enviando}
          >
            {esGrupo ? t.chat('create_group') : t.chat('new_chat')}
          </button>
        </>
      }
    >
      <label className="vq-campo">
        {t.chat('chat_group_name')}
        <input
          value={nombreGrupo}
          placeholder={t.chat('chat_group_name_placeholder')}
          onChange={(e) => setNombreGrupo(e.target.value)}
        />
      </label>
      {esGrupo ? (
        <div className="vq-dos">
          <label className="vq-campo">
            {t.plano('description')}
            <input value={descripcion} onChange={(e) => setDescripcion(e.target.value)} />
          </label>
          <label className="vq-campo">
            {t.chat('chat_client_optional')}
            <Desplegable value={cliente} onChange={(e) => setCliente(e.target.value)}>
              <option value="">{t.chat('chat_no_client')}</option>
              {clientes.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </Desplegable>
          </label>
        </div>
      ) : null}
      <section className="vq-seccion">
        <h3 className="vq-seccion__titulo">{t.plano('people')}</h3>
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
          varios={esGrupo}
          conCorreo
          avatares={avatares}
          locale={locale}
          alCambiar={setElegidos}
        />
      </section>
    </Ventana>
  );
}
