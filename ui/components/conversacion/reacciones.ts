// The reaction counters under one message.
import type { ReactionRow } from '../../data/messages';

export interface ContadorReaccion {
  emoji: string;
  cantidad: number;
  mia: boolean;
}

/** One counter per distinct emoji, in the order the emojis first occur among the rows. */
export function contarReacciones(
  filas: readonly ReactionRow[],
  mensajeId: string,
  usuarioId: string,
): ContadorReaccion[] {
  const porEmoji = new Map<string, ContadorReaccion>();
  for (const r of filas) {
    if (r.message_id !== mensajeId) continue;
    const c = porEmoji.get(r.emoji) ?? { emoji: r.emoji, cantidad: 0, mia: false };
    c.cantidad++;
    c.mia ||= r.user_id === usuarioId;
    porEmoji.set(r.emoji, c);
  }
  return [...porEmoji.values()];
}

/** The rows of each message, so that every bubble does not scan all of the thread's reactions. */
export function reaccionesPorMensaje(filas: readonly ReactionRow[]): Map<string, ReactionRow[]> {
  const mapa = new Map<string, ReactionRow[]>();
  for (const r of filas) {
    const lista = mapa.get(r.message_id);
    if (lista) lista.push(r);
    else mapa.set(r.message_id, [r]);
  }
  return mapa;
}
