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
