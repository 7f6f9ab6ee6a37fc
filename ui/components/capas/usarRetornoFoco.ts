import { useIsPresent } from 'framer-motion';
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { restaurarFoco } from './foco';

/**
 * Returns the focus when an overlay starts leaving (its exit animation) or unmounts: to the anchor when
 * given, else to the element focused when the overlay was created. It only acts when the focus is
 * lost, on the body or still inside the overlay, so a focus the user moved elsewhere is respected.
 * Returns the same step for callers that close without an exit animation.
 */
function useRetornoFoco(
  contenedor: RefObject<HTMLElement | null>,
  ancla?: RefObject<HTMLElement | null>,
): () => void {
  const [previo] = useState(() =>
    typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null),
  );
  const hecho = useRef(false);
  const presente = useIsPresent();

  const devolver = useCallback(() => {
    if (hecho.current) return;
    hecho.current = true;
    const activo = document.activeElement;
    const caja = contenedor.current;
    const perdido = !activo || activo === document.body || (caja !== null && caja.contains(activo));
    if (perdido) restaurarFoco(ancla?.current ?? previo);
  }, [contenedor, ancla, previo]);

  useEffect(() => {
    if (!presente) devolver();
  }, [presente, devolver]);
  const ultimo = useRef(devolver);
  useEffect(() => {
    ultimo.current = devolver;
  });
  useEffect(() => () => ultimo.current(), []);
  return devolver;
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
export const usarRetornoFoco = useRetornoFoco;
