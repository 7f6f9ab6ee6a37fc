// Scrolling the message list to one message and replaying its highlight.

const RESALTADO = 'vq-resaltado';
const DURACION_RESALTADO_MS = 1500;
const temporizadores = new WeakMap<Element, ReturnType<typeof setTimeout>>();

function movimientoReducido(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * Asked of the message list when the row of a message is not drawn; the list that holds the message
 * cancels it, scrolls there and centres the row once drawn.
 */
export const EVENTO_MOSTRAR_MENSAJE = 'vq-mostrar-mensaje';

/**
 * Centres the row of a message in the list and highlights its bubble (or notice); false when the list
 * does not hold the message.
 */
export function irAMensaje(mensajeId: string, doc: Document = document): boolean {
  const fila = doc.getElementById(`message-${mensajeId}`);
  if (!fila) {
    const pedido = new CustomEvent(EVENTO_MOSTRAR_MENSAJE, { detail: mensajeId, cancelable: true });
    return doc.querySelector('[data-mensajes]')?.dispatchEvent(pedido) === false;
  }
  fila.scrollIntoView?.({ block: 'center', behavior: movimientoReducido() ? 'auto' : 'smooth' });
  const objetivo = fila.querySelector('.bubble, .tarea, .sistema') ?? fila;
  // Removed and added again so that the animation starts over on a second jump.
  objetivo.classList.remove(RESALTADO);
  void (objetivo as HTMLElement).offsetWidth;
  objetivo.classList.add(RESALTADO);
  clearTimeout(temporizadores.get(objetivo));
  temporizadores.set(
    objetivo,
    setTimeout(() => objetivo.classList.remove(RESALTADO), DURACION_RESALTADO_MS),
  );
  return true;
}

/** The list counts as at its bottom while less than this many pixels remain below. */
export const CERCA_DEL_FONDO_PX = 80;

export function cercaDelFondo(el: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < CERCA_DEL_FONDO_PX;
}

/** Nothing left below the view (a fraction of a pixel aside). */
export function enElFondo(el: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < 2;
}

/** A row in view and how far below the list's top it stands. */
export interface FilaEnVista {
  clave: string;
  desde: number;
}

/**
 * The row to keep in place when the rows change under a reader up the list: the first of those in view
 * that is still there, when rows came in above it (an older page, also one put after a task row older
 * than it, or one whose message takes the place of the task row that stood first). Null when nothing
 * came in above. Without layout to tell what is in view, the old first row stands for it.
 */
export function filaAnclada(
  antes: readonly string[],
  ahora: readonly string[],
  enVista: readonly FilaEnVista[],
): FilaEnVista | null {
  const vistas = enVista.length > 0 ? enVista : antes.slice(0, 1).map((clave) => ({ clave, desde: 0 }));
  for (const v of vistas) {
    const donde = ahora.indexOf(v.clave);
    if (donde < 0) continue;
    return donde > antes.indexOf(v.clave) ? v : null;
  }
  return null;
}
