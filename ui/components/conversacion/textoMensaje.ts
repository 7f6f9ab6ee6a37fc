// What a message row shows as text, and which kinds of row a message makes.
import type { ChatMessage } from '../../data/messages';
import { isReactable } from '../../data/reactions';

const CLIP = '\u{1F4CE}';
const DIRECCION_WEB = /^https?:\/\/\S+$/i;
const MARCADOR_ADJUNTO = new RegExp(`^${CLIP} \\[([^\\]]*)\\]\\([^)]*\\)$`, 'u');
export const PREFIJO_SINTETICA = 'synthetic_task_';

type Mensaje = Pick<ChatMessage, 'id' | 'message_type' | 'content' | 'metadata'>;

/**
 * The text a row shows: an image's own address is not shown; an attachment shows its file name; the
 * attachment marker shows the name inside it; anything else shows the content as it is.
 */
export function textoMostrado(m: Mensaje): string {
  if (m.message_type === 'image') return DIRECCION_WEB.test(m.content) ? '' : m.content;
  const archivo = m.metadata?.file_name;
  if (typeof archivo === 'string') return archivo;
  const marcador = MARCADOR_ADJUNTO.exec(m.content);
  return marcador ? marcador[1]! : m.content;
}

export function tieneAdjunto(m: Pick<ChatMessage, 'metadata'>): boolean {
  const d = m.metadata;
  if (!d) return false;
  return (
    d.reference_id != null ||
    d.storage_file_id != null ||
    d.attachment_storage_file_id != null ||
    !!d.uploading
  );
}

export function esFilaTarea(m: Pick<ChatMessage, 'message_type'>): boolean {
  return m.message_type === 'task' || m.message_type === 'taskReactivated';
}

export function esSintetica(m: Pick<ChatMessage, 'id'>): boolean {
  return m.id.startsWith(PREFIJO_SINTETICA);
}

/** Reactions and forwarding are offered only on people's messages, never on notices. */
export const admiteAcciones = isReactable;

/** " effect-celebrate" / " effect-up" for the rows written by those chat commands. */
export function claseEfecto(m: Pick<ChatMessage, 'metadata'>): string {
  const accion = m.metadata?.action;
  if (accion === 'celebrate') return ' effect-celebrate';
  if (accion === 'up') return ' effect-up';
  return '';
}

/** Whether the text line is drawn: not for voice notes, nor for a referenced file showing only its name. */
export function muestraTexto(m: Mensaje, texto: string): boolean {
  if (texto === '' || m.metadata?.voice_note) return false;
  return !(m.metadata?.reference_id != null && texto === m.metadata.file_name);
}

export interface TramoTexto {
  texto: string;
  mencion: boolean;
}

/**
 * Cuts a text into plain pieces and mentions: an at sign immediately followed by one of `nombres`
 * (exact case, longest name first, names of one character ignored).
 */
export function marcarMenciones(texto: string, nombres: readonly string[]): TramoTexto[] {
  const candidatos = [...new Set(nombres.filter((n) => n.length > 1))].sort((a, b) => b.length - a.length);
  if (candidatos.length === 0 || !texto.includes('@')) return [{ texto, mencion: false }];
  const tramos: TramoTexto[] = [];
  let desde = 0;
  let i = texto.indexOf('@');
  while (i >= 0) {
    const nombre = candidatos.find((n) => texto.startsWith(n, i + 1));
    if (nombre) {
      if (i > desde) tramos.push({ texto: texto.slice(desde, i), mencion: false });
      tramos.push({ texto: texto.slice(i, i + 1 + nombre.length), mencion: true });
      desde = i + 1 + nombre.length;
      i = texto.indexOf('@', desde);
    } else {
      i = texto.indexOf('@', i + 1);
    }
  }
  if (desde < texto.length) tramos.push({ texto: texto.slice(desde), mencion: false });
  return tramos;
}

/** The first `n` characters (code points, so an emoji is never cut in half). */
export function primeros(texto: string, n: number): string {
  const puntos = Array.from(texto);
  return puntos.length <= n ? texto : puntos.slice(0, n).join('');
}
