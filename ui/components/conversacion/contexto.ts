// What every row of the list needs from the view, gathered once per render of the list.
import type { ReactNode } from 'react';
import type { ChatMessage, ReactionRow } from '../../data/messages';
import type { SessionProfile } from '../../data/types';
import type { SendState, WhatsAppAction, WhatsAppPerson } from '../../data/whatsapp';
import type { Traductores } from '../../i18n';

/** The WhatsApp link of the open conversation, as the rows show and use it. */
export interface ContextoWhatsApp {
  /** The link is "active": sending is offered. */
  activo: boolean;
  /** The conversation belongs to a project (its tasks may be sent). */
  conProyecto: boolean;
  personas: readonly WhatsAppPerson[];
  /** The conversation's members, for the name of a recognised WhatsApp person. */
  usuarios: readonly { id: string; name: string }[];
  resultados: ReadonlyMap<string, SendState>;
  /** Ids of the conversation's tasks the user created or is assigned. */
  tareasPropias: ReadonlySet<string>;
  /** Opens the share confirmation of a task or file. */
  alCompartir: (accion: 'task' | 'file', id: string, nombre: string) => void;
  /** Sends again, without confirmation, with the same source id and key. */
  alReintentar: (accion: WhatsAppAction, id: string) => void;
  /** Tells which member a WhatsApp person is (null: a WhatsApp person only); rejects on failure. */
  alReconocer: (personId: string, userId: string | null) => Promise<void>;
}

/** The failed uploads of this device and what the file cards may do about them. */
export interface ContextoAdjuntos {
  fallidos: ReadonlySet<string>;
  alReintentar: (mensaje: ChatMessage) => Promise<void>;
  alQuitar: (mensaje: ChatMessage) => Promise<void>;
  /** A preview or an opening failed: the generic error. */
  alError: () => void;
  /** Who is signed in: a voice note's transcript is stored only on the user's own note. */
  perfil: SessionProfile;
  /** Puts a changed message (a stored transcript) in place of the one on screen. */
  alCambiarMensaje: (mensaje: ChatMessage) => void;
}

export interface ContextoFilas {
  t: Traductores;
  /** Locale of the interface language, for times. */
  locale: string;
  usuarioId: string;
  /** Names of the people list, for mention marks. */
  nombres: readonly string[];
  fijados: ReadonlySet<string>;
  /** Last read time of every other member. */
  marcasLectura: ReadonlyMap<string, string>;
  reacciones: ReadonlyMap<string, readonly ReactionRow[]>;
  /** Toggles the user's reaction and reloads the reactions; rejects on failure. */
  alAlternarReaccion: (mensaje: ChatMessage, emoji: string) => Promise<void>;
  alResponder: (mensaje: ChatMessage) => void;
  /** The message menu's actions; a missing one leaves its option out. */
  alReenviar?: (mensaje: ChatMessage) => void;
  alFijar?: (mensaje: ChatMessage, fijado: boolean) => void;
  alEditar?: (mensaje: ChatMessage) => void;
  alBorrar?: (mensaje: ChatMessage) => void;
  alAviso: (texto: string) => void;
  /** The action bar of a task row, when the task is among the thread's tasks. */
  accionesTarea?: (mensaje: ChatMessage) => ReactNode;
  adjuntos?: ContextoAdjuntos;
  whatsApp?: ContextoWhatsApp;
}
