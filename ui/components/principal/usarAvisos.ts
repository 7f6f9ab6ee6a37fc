/**
 * Desktop notifications of one session: every new message from someone else in a listed conversation,
 * while the window is hidden or minimised and notifications are on, raises one notification; a click
 * on it opens that conversation.
 */
import { useEffect, useRef } from 'react';
import type { ChatMessage } from '../../data/messages';
import { watchArrivals } from '../../data/realtime';
import type { ChatThread } from '../../data/threads';
import { avisosPermitidos, escucharPulsaciones, mostrarAviso } from '../../device/avisos';
import { enHost } from '../../device/puente';

/** The listed conversation a new message should notify about, or null when it should not. */
export function hiloParaAviso(
  mensaje: ChatMessage,
  usuarioId: string,
  activos: boolean,
  visible: boolean,
  hilos: readonly ChatThread[],
): ChatThread | null {
  if (mensaje.sender_id === usuarioId || mensaje.message_type === 'system') return null;
  if (!activos || visible) return null;
  return hilos.find((h) => h.id === mensaje.thread_id) ?? null;
}

export interface EntradaAvisos {
  usuarioId: string;
  activos: boolean;
  hilos: readonly ChatThread[];
  /** The flat text "notifications" in the current language: the whole body of every notification. */
  cuerpo: string;
  abrirHilo(hilo: ChatThread): void;
}

function useAvisos({ usuarioId, activos, hilos, cuerpo, abrirHilo }: EntradaAvisos): void {
  const cuerpoRef = useRef(cuerpo);
  cuerpoRef.current = cuerpo;
  const abrirRef = useRef(abrirHilo);
  abrirRef.current = abrirHilo;
  // Each arrival and each click is checked against the list as it is then. The feed itself is not
  // renewed with every list change: a message that came while the channel was being joined again
  // would be lost, and the list reloads with nearly every message.
  const hilosRef = useRef(hilos);
  hilosRef.current = hilos;

  useEffect(() => {
    if (!activos) return;
    return watchArrivals((mensaje) => {
      const visible = document.visibilityState === 'visible';
      const hilo = hiloParaAviso(mensaje, usuarioId, activos, visible, hilosRef.current);
      if (!hilo || !enHost()) return;
      void avisosPermitidos().then((si) => {
        if (si) mostrarAviso(cuerpoRef.current, hilo.id);
      });
    });
  }, [usuarioId, activos]);

  // A click opens the conversation only while it is still listed (not when it was archived since).
  const hayHilos = hilos.length > 0;
  useEffect(() => {
    if (!enHost() || !hayHilos) return;
    const oyente = escucharPulsaciones((threadId) => {
      const hilo = hilosRef.current.find((h) => h.id === threadId);
      if (hilo) abrirRef.current(hilo);
    });
    return () => oyente.unregister();
  }, [hayHilos]);
}

export const usarAvisos = useAvisos;
