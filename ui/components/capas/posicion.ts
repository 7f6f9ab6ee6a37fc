// Where an anchored popover goes: below its anchor, or above when it only fits there; kept inside the
// window horizontally.

export const MARGEN = 8;
export const SEPARACION = 4;

export interface Caja {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface Colocacion {
  top: number;
  left: number;
  /** Opened above the anchor. */
  arriba: boolean;
}

export function colocarFlotante(
  ancla: Caja,
  tam: { ancho: number; alto: number },
  ventana: { ancho: number; alto: number },
  alinear: 'inicio' | 'fin',
): Colocacion {
  const cabeAbajo = ancla.bottom + SEPARACION + tam.alto <= ventana.alto - MARGEN;
  const cabeArriba = ancla.top - SEPARACION - tam.alto > MARGEN;
  const arriba = !cabeAbajo && cabeArriba;
  const top = arriba ? ancla.top - SEPARACION - tam.alto : ancla.bottom + SEPARACION;
  const deseado = alinear === 'fin' ? ancla.right - tam.ancho : ancla.left;
  const left = Math.min(Math.max(deseado, MARGEN), ventana.ancho - tam.ancho - MARGEN);
  return { top, left, arriba };
}
