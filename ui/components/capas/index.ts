// Overlay stack and focus rules, for screens that build their own layers.
export { atraparTab, enfocables, enfocarInicial, esVisible, navegarConFlechas, restaurarFoco } from './foco';
export type { EventoTecla } from './foco';
export { cerrarPaneles, hayCapaBloqueante, hayVentanaAbierta, pilaDeCapas } from './pila';
export type { Capa, TipoCapa } from './pila';
export { colocarFlotante } from './posicion';
export { usarCapa } from './usarCapa';
export { usarPanel } from './usarPanel';
export { usarRetornoFoco } from './usarRetornoFoco';
