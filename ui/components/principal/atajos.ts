/** The window's keyboard shortcuts while someone is signed in: new chat, message search, list search. */
import { cerrarPaneles, hayCapaBloqueante, hayVentanaAbierta } from '../capas';

export type Atajo = 'nuevo' | 'buscar' | 'lista';

/** What a key press asks for, or null. Overlay state is passed in so the rule stays a pure function. */
export function atajoDe(
  e: Pick<
    KeyboardEvent,
    'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'defaultPrevented' | 'isComposing'
  >,
  origen: EventTarget | null,
  capas: { ventana: boolean; bloqueante: boolean },
): Atajo | null {
  if (e.defaultPrevented || e.isComposing || capas.ventana) return null;
  const tecla = e.key.toLowerCase();
  if ((e.metaKey || e.ctrlKey) && !e.shiftKey && !e.altKey) {
    if (tecla === 'n') return 'nuevo';
    if (tecla === 'f') return 'buscar';
    return null;
  }
  if (e.key === '/' && !e.metaKey && !e.ctrlKey && !e.altKey) {
    if (esEditable(origen) || capas.bloqueante) return null;
    return 'lista';
  }
  return null;
}

export function esEditable(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

/** Installs the window listener; returns its removal. */
export function escucharAtajos(acciones: { nuevo(): void; buscar?: () => void; lista(): void }): () => void {
  const alPulsar = (e: KeyboardEvent) => {
    const atajo = atajoDe(e, e.target, { ventana: hayVentanaAbierta(), bloqueante: hayCapaBloqueante() });
    // Without a message search the browser keeps its own find.
    const accion = atajo && acciones[atajo];
    if (!atajo || !accion) return;
    e.preventDefault();
    if (atajo !== 'lista') cerrarPaneles();
    accion();
  };
  window.addEventListener('keydown', alPulsar);
  return () => window.removeEventListener('keydown', alPulsar);
}
