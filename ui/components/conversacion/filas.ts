// Which rows the list shows, in which order, and how they are grouped under day separators.
import type { ChatMessage } from '../../data/messages';
import { esFilaTarea, esSintetica, PREFIJO_SINTETICA, tieneAdjunto } from './textoMensaje';
import type { FiltroConversacion, TareaDelHilo, VistaFiltro } from './tipos';

/** A task row for every task of the thread that no loaded message names. */
export function filasSinteticas(
  tareas: readonly TareaDelHilo[],
  mensajes: readonly ChatMessage[],
  hiloId: string,
): ChatMessage[] {
  const nombradas = new Set(mensajes.map((m) => m.metadata?.task_id).filter(Boolean));
  return tareas
    .filter((t) => !nombradas.has(t.id))
    .map((t) => ({
      id: PREFIJO_SINTETICA + t.id,
      thread_id: hiloId,
      sender_id: t.user_id,
      sender_name: '',
      message_type: 'task',
      content: t.name,
      metadata: { task_id: t.id },
      created_at: t.created_at,
    }));
}

export function pasaFiltro(m: ChatMessage, filtro: FiltroConversacion): boolean {
  switch (filtro) {
    case 'all':
      return true;
    case 'messages':
      return m.message_type === 'text' && !tieneAdjunto(m);
    case 'tasks':
      return esFilaTarea(m);
    case 'files':
      return tieneAdjunto(m);
    case 'activity':
      return m.message_type === 'system';
  }
}

// ISO times of the same offset compare as text; a stable sort keeps equal times in arrival order.
const porFecha = (a: ChatMessage, b: ChatMessage) =>
  a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;

export interface EntradaLista {
  hiloId: string;
  mensajes: readonly ChatMessage[];
  tareas: readonly TareaDelHilo[];
  filtro: FiltroConversacion;
  vista: VistaFiltro | null;
}

/** The rows to draw, oldest first, for the current filter. */
export function listaRenderizada({ hiloId, mensajes, tareas, filtro, vista }: EntradaLista): ChatMessage[] {
  const base = [...mensajes, ...filasSinteticas(tareas, mensajes, hiloId)].sort(porFecha);
  const conVista = vista && vista.clave === `${hiloId}:${filtro}` ? vista : null;
  if (!conVista) return base.filter((m) => pasaFiltro(m, filtro));
  const deVista = new Set(conVista.mensajes.map((m) => m.metadata?.task_id).filter(Boolean));
  const locales =
    filtro === 'tasks'
      ? base.filter((m) => esFilaTarea(m) && !(esSintetica(m) && deVista.has(m.metadata?.task_id)))
      : mensajes.filter((m) => pasaFiltro(m, filtro));
  const porId = new Map<string, ChatMessage>();
  for (const m of [...conVista.mensajes, ...locales]) if (!porId.has(m.id)) porId.set(m.id, m);
  return [...porId.values()].sort(porFecha);
}

export type TipoFila = 'sistema' | 'tarea' | 'burbuja';

export function tipoFila(m: Pick<ChatMessage, 'message_type'>): TipoFila {
  if (m.message_type === 'system') return 'sistema';
  return esFilaTarea(m) ? 'tarea' : 'burbuja';
}

export type ElementoLista =
  { tipo: 'fecha'; clave: string; fecha: Date } | { tipo: 'fila'; mensaje: ChatMessage; otroAutor: boolean };

function mismoDia(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/**
 * Inserts a separator before the first row and at every change of local calendar day, and marks the
 * rows that start a new author (after a separator, another sender, or a system or task row).
 */
export function agruparFilas(filas: readonly ChatMessage[]): ElementoLista[] {
  const salida: ElementoLista[] = [];
  let anterior: ChatMessage | null = null;
  let diaAnterior: Date | null = null;
  for (const m of filas) {
    const dia = new Date(m.created_at);
    if (!diaAnterior || !mismoDia(dia, diaAnterior)) {
      salida.push({ tipo: 'fecha', clave: `fecha-${m.id}`, fecha: dia });
      anterior = null;
    }
    diaAnterior = dia;
    const otroAutor =
      anterior === null || anterior.sender_id !== m.sender_id || tipoFila(anterior) !== 'burbuja';
    salida.push({ tipo: 'fila', mensaje: m, otroAutor });
    anterior = m;
  }
  return salida;
}

/**
 * A message the filter would hide, judged as a plain text without metadata when it is not loaded; a
 * jump switches the filter to "all" when this is true.
 */
export function filtroLoOculta(filtro: FiltroConversacion, m: ChatMessage | undefined): boolean {
  if (filtro === 'all') return false;
  if (!m) return filtro !== 'messages';
  return !pasaFiltro(m, filtro);
}
