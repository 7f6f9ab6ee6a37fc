import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { apilar, desapilar, manejarEscape, pilaDeCapas, type Capa, type TipoCapa } from './pila';

let escuchaInstalada = false;
let contadorOrden = 0;

// One capture-phase listener for the page's whole life: it runs before any element's own handlers.
function instalarEscuchaEscape(): void {
  if (escuchaInstalada) return;
  escuchaInstalada = true;
  window.addEventListener('keydown', (e) => manejarEscape(e), true);
}

/**
 * Keeps an entry in `pilaDeCapas` while `abierta` is true. `tipo` defaults to "ventana"; false means
 * "liviana" (true, "ventana"). The entry always calls the latest `alCerrar`.
 */
function useCapa(abierta: boolean, alCerrar: () => void, tipo: TipoCapa | boolean = 'ventana'): void {
  const tipoCapa: TipoCapa = tipo === false ? 'liviana' : tipo === true ? 'ventana' : tipo;
  const cierre = useRef(alCerrar);
  useLayoutEffect(() => {
    cierre.current = alCerrar;
  });
  // Numbered during render, which runs parents before children, so nested overlays stack above.
  const orden = useMemo(() => (abierta ? ++contadorOrden : 0), [abierta]);
  useEffect(() => {
    instalarEscuchaEscape();
    if (!abierta) return;
    const capa: Capa = { tipo: tipoCapa, orden, cerrar: () => cierre.current() };
    apilar(pilaDeCapas, capa);
    return () => desapilar(pilaDeCapas, capa);
  }, [abierta, tipoCapa, orden]);
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
export const usarCapa = useCapa;
