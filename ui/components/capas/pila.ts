// The one stack of open overlays on the page. Escape always closes the top entry; the kinds tell which
// overlays block the global shortcuts and which ones "close all panels" reaches.

/** "ventana": modal dialog; "panel": menu, popover, inline card; "liviana": mention list, reply bar. */
export type TipoCapa = 'ventana' | 'panel' | 'liviana';

export interface Capa {
  /** Closes the overlay through its latest close callback. */
  cerrar: () => void;
  tipo: TipoCapa;
  /** Creation order: an overlay opened from inside another sits above it. */
  orden: number;
}

export const pilaDeCapas: Capa[] = [];

/** Puts the entry at its place in creation order (usually the top). */
export function apilar(pila: Capa[], capa: Capa): void {
  let i = pila.length;
  while (i > 0 && pila[i - 1]!.orden > capa.orden) i--;
  pila.splice(i, 0, capa);
}

export function desapilar(pila: Capa[], capa: Capa): void {
  const i = pila.indexOf(capa);
  if (i >= 0) pila.splice(i, 1);
}

/** Any overlay that blocks the global shortcuts ("/" included) is open. */
export function hayCapaBloqueante(pila: readonly Capa[] = pilaDeCapas): boolean {
  return pila.some((c) => c.tipo !== 'liviana');
}

/** A modal dialog is open: every global shortcut is blocked. */
export function hayVentanaAbierta(pila: readonly Capa[] = pilaDeCapas): boolean {
  return pila.some((c) => c.tipo === 'ventana');
}

/** Closes every menu, popover and inline card, top first; dialogs and light layers stay. */
export function cerrarPaneles(pila: readonly Capa[] = pilaDeCapas): void {
  for (const capa of [...pila].reverse()) if (capa.tipo === 'panel') capa.cerrar();
}

/**
 * Escape closes exactly the top overlay, and nothing else sees the key. Ignored while an input method
 * is composing text and when no overlay is open. Answers whether it acted.
 */
export function manejarEscape(evento: KeyboardEvent, pila: readonly Capa[] = pilaDeCapas): boolean {
  if (evento.key !== 'Escape' || evento.isComposing) return false;
  const arriba = pila[pila.length - 1];
  if (!arriba) return false;
  evento.preventDefault();
  evento.stopImmediatePropagation();
  arriba.cerrar();
  return true;
}
