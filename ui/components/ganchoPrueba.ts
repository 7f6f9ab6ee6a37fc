/**
 * The installed self-test watches for the first screen the page reaches: the sign-in form or the
 * update gate. It reports that screen once to the host and stops watching.
 */
import { invocar } from '../device/puente';

export const PARAMETRO_PRUEBA = 'velmo-quira-prueba';

export function pantallaVisible(raiz: ParentNode): 'entrar' | 'actualizar' | null {
  const formulario = raiz.querySelector('.login form');
  if (
    formulario?.querySelector('input[type="email"]') &&
    formulario.querySelector('input[type="password"]')
  ) {
    return 'entrar';
  }
  if (raiz.querySelector('.center.update button')) return 'actualizar';
  return null;
}

/** Starts watching when the page address asks for it; returns the function that stops it. */
export function vigilarPantallaDePrueba(
  raiz: HTMLElement,
  direccion: string = location.search,
  avisar: (pantalla: string) => Promise<unknown> = (pantalla) => invocar('vquira_prueba_ui', { pantalla }),
): () => void {
  if (!new URLSearchParams(direccion).has(PARAMETRO_PRUEBA)) return () => {};
  let hecho = false;
  const observador = new MutationObserver(() => revisar());
  function revisar() {
    if (hecho) return;
    const pantalla = pantallaVisible(raiz);
    if (!pantalla) return;
    hecho = true;
    observador.disconnect();
    avisar(pantalla).catch(() => {});
  }
  observador.observe(raiz, { childList: true, subtree: true });
  revisar();
  return () => observador.disconnect();
}
