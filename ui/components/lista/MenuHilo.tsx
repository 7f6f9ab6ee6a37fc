import { markUnread } from '../../data/readState';
import { setConversationActive, type ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { BotonMenu, type OpcionDeMenu } from '../BotonMenu';
import { Icono } from '../Iconos';

export type ConfirmacionHilo = 'archive' | 'delete_project';

export interface PropsMenuHilo {
  t: Traductores;
  perfil: SessionProfile;
  hilo: ChatThread;
  alCambiarNoLeidos: (hiloId: string, cantidad: number) => void;
  alDeseleccionar: () => void;
  alRefrescarLista: () => void;
  /** Returns the focus to the thread's list entry (or the list search). */
  alDevolverFoco: (hiloId: string) => void;
  /** Opens the confirmation dialog that archives the thread or deletes its project. */
  alConfirmar: (tipo: ConfirmacionHilo) => void;
  alAviso: (texto: string) => void;
}

/** The options of the thread actions menu for a thread (task chats only get "mark as unread"). */
export function opcionesDeHilo(hilo: ChatThread): ('noLeido' | 'reabrir' | ConfirmacionHilo)[] {
  if (hilo.context_type === 'task') return ['noLeido'];
  if (hilo.active === false) return ['noLeido', 'reabrir'];
  return ['noLeido', hilo.project_id ? 'delete_project' : 'archive'];
}

/** The conversation header's menu: mark unread, reopen, archive or delete the project. */
export function MenuHilo({
  t,
  perfil,
  hilo,
  alCambiarNoLeidos,
  alDeseleccionar,
  alRefrescarLista,
  alDevolverFoco,
  alConfirmar,
  alAviso,
}: PropsMenuHilo) {
  const marcarNoLeido = async () => {
    try {
      await markUnread(hilo.id, perfil.userId);
    } catch {
      alAviso(t.plano('unreadFailed'));
      return;
    }
    alCambiarNoLeidos(hilo.id, 1);
    alDeseleccionar();
    alDevolverFoco(hilo.id);
  };
  const reabrir = async () => {
    try {
      await setConversationActive(hilo, true);
    } catch {
      alAviso(t.comun('errorUnexpected'));
      return;
    }
    alDeseleccionar();
    alRefrescarLista();
    alDevolverFoco(hilo.id);
  };
  const opcion = (clave: ReturnType<typeof opcionesDeHilo>[number], i: number): OpcionDeMenu => {
    const separar = i === 1;
    switch (clave) {
      case 'noLeido':
        return {
          texto: t.chat('mark_as_unread'),
          icono: <Icono nombre="noLeido" />,
          accion: () => void marcarNoLeido(),
        };
      case 'reabrir':
        return {
          texto: t.plano('reopen'),
          icono: <Icono nombre="reabrir" />,
          accion: () => void reabrir(),
          separar,
        };
      case 'delete_project':
        return {
          texto: t.chat('delete_project'),
          icono: <Icono nombre="borrar" />,
          accion: () => alConfirmar('delete_project'),
          peligro: true,
          separar,
        };
      case 'archive':
        return {
          texto: t.plano('archive'),
          icono: <Icono nombre="archivar" />,
          accion: () => alConfirmar('archive'),
          separar,
        };
    }
  };
  return (
    <BotonMenu
      etiqueta={t.chat('thread_actions')}
      icono={<Icono nombre="mas" />}
      opciones={opcionesDeHilo(hilo).map(opcion)}
    />
  );
}
