// Whether the "all" list of a thread has older messages than the ones loaded.
import { useEffect, useState } from 'react';
import type { ChatMessage, PageCursor } from '../../data/messages';

/** Below this many loaded messages the thread is known to have no older ones. */
export const MINIMO_PARA_ANTERIORES = 50;

export type ConsultaAnteriores = (hiloId: string, cursor: PageCursor) => Promise<boolean>;

/**
 * Asked again whenever the thread, the first loaded message or the "50 or more loaded" fact changes;
 * false meanwhile, on failure, and with fewer than 50 loaded messages.
 */
function useHayAnteriores(hiloId: string, mensajes: readonly ChatMessage[], consultar: ConsultaAnteriores) {
  const primero = mensajes.find((m) => !m.metadata?.pending);
  const bastantes = mensajes.length >= MINIMO_PARA_ANTERIORES;
  const clave = bastantes && primero ? `${hiloId}\n${primero.id}` : null;
  const [respuesta, setRespuesta] = useState<{ clave: string; hay: boolean } | null>(null);
  const cursor = primero ? { created_at: primero.created_at, id: primero.id } : null;

  useEffect(() => {
    if (!clave || !cursor) return;
    let vigente = true;
    consultar(hiloId, cursor).then(
      (hay) => vigente && setRespuesta({ clave, hay }),
      () => vigente && setRespuesta({ clave, hay: false }),
    );
    return () => {
      vigente = false;
    };
    // The cursor is the first message, already part of the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clave, hiloId, consultar]);

  return clave !== null && respuesta?.clave === clave && respuesta.hay;
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
export const usarHayAnteriores = useHayAnteriores;
