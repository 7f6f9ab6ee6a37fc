// A long scrolling list that puts in the page only the rows near the visible part.
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { useMemo, type CSSProperties, type RefObject } from 'react';

export interface OpcionesListaVirtual {
  /** The element that scrolls. */
  lista: RefObject<HTMLElement | null>;
  cantidad: number;
  /** Stable key of a row: a measured row keeps its size when rows are put before it. */
  clave: (indice: number) => string;
  /** Height of a row not measured yet, gap included. */
  estimar: (indice: number) => number;
  /** Space between rows, as the container's CSS `gap`. */
  hueco?: number;
}

export interface ListaVirtual {
  virtual: Virtualizer<HTMLElement, HTMLElement>;
  /** The row indexes to draw, first to last. */
  indices: readonly number[];
  /** Padding of the rows' container standing for the rows not drawn above and below. */
  relleno: CSSProperties;
}

// Rows drawn beyond each side of the visible part: enough for a keyboard step or a fast flick.
const MARGEN_FILAS = 8;

/**
 * The rows of a list to draw. A list without a box (hidden, or a page without layout) draws every row:
 * with nothing to measure against, a row left out could not be found by focus or search.
 */
function useListaVirtual(o: OpcionesListaVirtual): ListaVirtual {
  const virtual = useVirtualizer<HTMLElement, HTMLElement>({
    count: o.cantidad,
    getScrollElement: () => o.lista.current,
    estimateSize: o.estimar,
    getItemKey: o.clave,
    gap: o.hueco ?? 0,
    overscan: MARGEN_FILAS,
    // The first frame is drawn before the list is measured: the window's height is the best guess.
    initialRect: { width: 0, height: typeof window === 'undefined' ? 0 : window.innerHeight },
  });
  // The library hands back the same items while nothing changes; so do the indexes, and the rows built
  // from them are not built again.
  const filas = virtual.getVirtualItems();
  const sinCaja = filas.length === 0;
  const indices = useMemo(
    () => (sinCaja ? Array.from({ length: o.cantidad }, (_, i) => i) : filas.map((f) => f.index)),
    [sinCaja, o.cantidad, filas],
  );
  if (sinCaja) return { virtual, indices, relleno: {} };
  const primera = filas[0];
  const ultima = filas[filas.length - 1];
  const margen = virtual.options.scrollMargin;
  return {
    virtual,
    indices,
    relleno: {
      paddingTop: primera ? primera.start - margen : 0,
      paddingBottom: ultima ? Math.max(0, virtual.getTotalSize() - (ultima.end - margen)) : 0,
    },
  };
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
export const usarListaVirtual = useListaVirtual;
