/**
 * The message list as one stop of the Tab key: one row at a time can take the focus, the arrows move
 * it between rows, and only that row's own controls (menu, reactions, cards) are reached by Tab.
 * Without this a long conversation put every row's buttons between the list and the composer.
 */

export type TeclaFilas = 'ArrowUp' | 'ArrowDown' | 'Home' | 'End';

/** The row the key moves to among the drawn ones, in their order; null when it does not move. */
export function filaSiguiente(
  ids: readonly string[],
  actual: string | null,
  tecla: TeclaFilas,
): string | null {
  if (ids.length === 0) return null;
  if (tecla === 'Home') return ids[0]!;
  if (tecla === 'End') return ids.at(-1)!;
  const i = actual === null ? -1 : ids.indexOf(actual);
  if (i < 0) return ids.at(-1)!;
  const j = tecla === 'ArrowUp' ? i - 1 : i + 1;
  return j >= 0 && j < ids.length ? ids[j]! : null;
}

/** The row that takes the Tab stop: the chosen one while it is drawn, else the newest drawn. */
export function filaConParada(ids: readonly string[], elegida: string | null): string | null {
  if (elegida !== null && ids.includes(elegida)) return elegida;
  return ids.at(-1) ?? null;
}

const CONTROLES = 'a[href], button, input, select, textarea, audio[controls], video[controls], [tabindex]';
/** Set on the controls this step took out of the Tab order, so that it can give them back. */
const MARCA = 'data-fuera-de-tab';

/**
 * Takes the controls of every row but the one with the stop out of the Tab order, and gives that
 * row's back as they were. Controls the interface itself keeps out (tabindex="-1") are left alone.
 */
export function ordenarParadas(filas: readonly HTMLElement[], conParada: HTMLElement | null): void {
  for (const fila of filas) {
    const activa = fila === conParada;
    fila.tabIndex = activa ? 0 : -1;
    for (const control of fila.querySelectorAll<HTMLElement>(CONTROLES)) {
      const guardado = control.getAttribute(MARCA);
      if (activa) {
        if (guardado === null) continue;
        control.removeAttribute(MARCA);
        if (guardado === '') control.removeAttribute('tabindex');
        else control.setAttribute('tabindex', guardado);
      } else if (guardado === null && control.getAttribute('tabindex') !== '-1') {
        control.setAttribute(MARCA, control.getAttribute('tabindex') ?? '');
        control.setAttribute('tabindex', '-1');
      }
    }
  }
}
