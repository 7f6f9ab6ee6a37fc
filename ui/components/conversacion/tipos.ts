// The shapes the conversation view takes from the shell, beside the data layer's own row types.
import type { ChatMessage } from '../../data/messages';

export type FiltroConversacion = 'all' | 'messages' | 'tasks' | 'files' | 'activity';

/** The filters whose rows come from their own server pages. */
export type FiltroServidor = 'tasks' | 'files' | 'activity';

export const FILTROS: readonly FiltroConversacion[] = ['all', 'messages', 'tasks', 'files', 'activity'];

/** A server page set for one thread and filter; `clave` is the thread id, ":" and the filter. */
export interface VistaFiltro {
  clave: string;
  filtro: FiltroServidor;
  mensajes: ChatMessage[];
  hayMas: boolean;
  cargando: boolean;
}

/** The fields of a thread's task that the view needs. */
export interface TareaDelHilo {
  id: string;
  name: string;
  user_id: string | null;
  created_at: string;
}

/** A pinned message as listed: its id and its content ("" when the message is gone). */
export interface Fijado {
  message_id: string;
  content: string;
}

/** Someone of the people list: mention suggestions and mention marks use the name. */
export interface Persona {
  id: string;
  name: string;
}

export function claveVista(hiloId: string, filtro: FiltroConversacion): string {
  return `${hiloId}:${filtro}`;
}

export function esFiltroServidor(filtro: FiltroConversacion): filtro is FiltroServidor {
  return filtro === 'tasks' || filtro === 'files' || filtro === 'activity';
}
