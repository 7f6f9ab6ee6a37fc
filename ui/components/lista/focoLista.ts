/** Where the focus goes in the thread list when the shell hands it back. */

/** Focuses the thread-list search field; answers whether it was there. */
export function enfocarBusquedaDeLista(doc: Document = document): boolean {
  const campo = doc.querySelector<HTMLElement>('.sidebar [data-foco-base="2"]');
  campo?.focus();
  return campo !== null;
}

/** Focuses the list entry of a thread or, when it is not listed (filtered out, archived), the search. */
export function enfocarHilo(hiloId: string, doc: Document = document): void {
  const entrada = Array.from(doc.querySelectorAll<HTMLElement>('[data-hilo]')).find(
    (el) => el.getAttribute('data-hilo') === hiloId,
  );
  if (entrada) entrada.focus();
  else enfocarBusquedaDeLista(doc);
}
