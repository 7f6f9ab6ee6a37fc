import type { KeyboardEvent as EventoTeclaReact } from 'react';

// Focus rules shared by every overlay: where the focus goes when a layer opens, how Tab cycles inside
// it, where the focus lands when it closes, and arrow-key movement through lists and menus.

/** A key press from the DOM or from React's event system. */
export type EventoTecla = KeyboardEvent | EventoTeclaReact;

const SELECTOR_ENFOCABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// Inputs that take typed text; the others (check boxes, files, dates...) are poor first targets.
const TIPOS_NO_TEXTO = new Set(['hidden', 'checkbox', 'radio', 'file', 'date']);

/** True when the element has a layout box and is not hidden by `visibility`. */
export function esVisible(el: Element): boolean {
  if (el.getClientRects().length === 0) return false;
  const vista = el.ownerDocument.defaultView;
  return !vista || vista.getComputedStyle(el).visibility !== 'hidden';
}

function estaDeshabilitado(el: Element): boolean {
  return 'disabled' in el && (el as HTMLButtonElement).disabled === true;
}

/** Visible focusable elements of the container, in document order. */
export function enfocables(contenedor: Element): HTMLElement[] {
  return Array.from(contenedor.querySelectorAll<HTMLElement>(SELECTOR_ENFOCABLE)).filter(esVisible);
}

function esCampoDeTexto(el: HTMLElement): boolean {
  if (estaDeshabilitado(el)) return false;
  if (el.tagName === 'INPUT') return !TIPOS_NO_TEXTO.has((el as HTMLInputElement).type);
  return el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
}

/**
 * Focuses the best first target of a layer: an element marked `data-autofocus`, the first text field,
 * the main action, the first focusable element, or the container itself.
 */
export function enfocarInicial(contenedor: HTMLElement): void {
  const marcado = Array.from(contenedor.querySelectorAll<HTMLElement>('[data-autofocus]')).find(esVisible);
  const campo = Array.from(contenedor.querySelectorAll<HTMLElement>('input, textarea, select')).find(
    (el) => esCampoDeTexto(el) && esVisible(el),
  );
  const principal = Array.from(contenedor.querySelectorAll<HTMLElement>('[data-principal]')).find(
    (el) => !estaDeshabilitado(el),
  );
  const destino = marcado ?? campo ?? principal ?? enfocables(contenedor)[0] ?? contenedor;
  destino.focus();
}

/** Keeps Tab and Shift+Tab inside the container. Only handles Tab; other keys are left alone. */
export function atraparTab(evento: EventoTecla, contenedor: HTMLElement): void {
  if (evento.key !== 'Tab') return;
  const lista = enfocables(contenedor);
  const primero = lista[0];
  const ultimo = lista[lista.length - 1];
  if (!primero || !ultimo) {
    evento.preventDefault();
    return;
  }
  const activo = contenedor.ownerDocument.activeElement;
  const fuera = !activo || !contenedor.contains(activo);
  if (evento.shiftKey && (fuera || activo === primero)) {
    evento.preventDefault();
    ultimo.focus();
  } else if (!evento.shiftKey && (fuera || activo === ultimo)) {
    evento.preventDefault();
    primero.focus();
  }
}

/**
 * Gives the focus back to an element after a layer closed. When it is gone, hidden or disabled the
 * visible fallback target (`data-foco-base`) with the lowest number takes it. Answers whether
 * anything was focused.
 */
export function restaurarFoco(el: HTMLElement | null | undefined, doc: Document = document): boolean {
  if (el && el !== doc.body && el.isConnected && esVisible(el) && !estaDeshabilitado(el)) {
    el.focus({ preventScroll: true });
    return true;
  }
  const bases = Array.from(doc.querySelectorAll<HTMLElement>('[data-foco-base]'))
    .filter(esVisible)
    .map((b) => ({ b, n: Number(b.dataset.focoBase) }))
    .filter(({ n }) => !Number.isNaN(n))
    .sort((x, y) => x.n - y.n);
  const base = bases[0]?.b;
  if (!base) return false;
  base.focus({ preventScroll: true });
  return true;
}

/**
 * Moves the focus through a list with the arrow keys (vertical or horizontal), Home and End. The ends
 * do not wrap around. Answers whether the key was handled.
 */
export function navegarConFlechas(
  evento: EventoTecla,
  elementos: readonly HTMLElement[],
  horizontal = false,
): boolean {
  const siguiente = horizontal ? 'ArrowRight' : 'ArrowDown';
  const anterior = horizontal ? 'ArrowLeft' : 'ArrowUp';
  const { key } = evento;
  if (elementos.length === 0) return false;
  if (key !== siguiente && key !== anterior && key !== 'Home' && key !== 'End') return false;
  evento.preventDefault();
  const activo = elementos[0]!.ownerDocument.activeElement;
  const indice = elementos.findIndex((el) => el === activo);
  const movimiento =
    key === siguiente ? 'siguiente' : key === anterior ? 'anterior' : key === 'Home' ? 'Home' : 'End';
  const destino = indiceDestino(movimiento, indice, elementos.length);
  elementos[destino]!.focus();
  return true;
}

/** Index the focus moves to in a list of `total` items from `actual` (-1 when none has it). */
export function indiceDestino(
  movimiento: 'siguiente' | 'anterior' | 'Home' | 'End',
  actual: number,
  total: number,
): number {
  switch (movimiento) {
    case 'Home':
      return 0;
    case 'End':
      return total - 1;
    case 'siguiente':
      return actual < 0 ? 0 : Math.min(actual + 1, total - 1);
    case 'anterior':
      return actual < 0 ? total - 1 : Math.max(actual - 1, 0);
  }
}
