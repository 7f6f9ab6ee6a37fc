import { hayCapaBloqueante } from '../capas';

/**
 * The shell's "focus composer": on the next animation frame, unless a blocking overlay is open, the
 * composer's text box takes the focus.
 */
export function enfocarCompositor(doc: Document = document): void {
  requestAnimationFrame(() => {
    if (hayCapaBloqueante()) return;
    doc.querySelector<HTMLElement>('.composer [data-foco-base="1"]')?.focus();
  });
}
