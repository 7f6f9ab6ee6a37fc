import { useCallback, useEffect, type KeyboardEvent, type RefObject } from 'react';
import { atraparTab, enfocarInicial } from './foco';
import { usarCapa } from './usarCapa';

/**
 * A "panel" overlay (inline card, popover): registered in the stack, focused on opening unless the
 * focus is already inside, and with Tab kept inside. Returns the container's key handler.
 */
function usePanel(
  abierto: boolean,
  alCerrar: () => void,
  contenedor: RefObject<HTMLElement | null>,
): (e: KeyboardEvent) => void {
  usarCapa(abierto, alCerrar, 'panel');
  useEffect(() => {
    if (!abierto) return;
    const marco = requestAnimationFrame(() => {
      const el = contenedor.current;
      if (el && !el.contains(el.ownerDocument.activeElement)) enfocarInicial(el);
    });
    return () => cancelAnimationFrame(marco);
  }, [abierto, contenedor]);
  return useCallback(
    (e: KeyboardEvent) => {
      const el = contenedor.current;
      if (e.key !== 'Tab' || !el) return;
      atraparTab(e, el);
      e.stopPropagation();
    },
    [contenedor],
  );
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
export const usarPanel = usePanel;
