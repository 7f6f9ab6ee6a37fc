/**
 * The page's side of updating: the start-up check raced against its limit, the progress listener,
 * the installer address and the constants of the flow.
 */
import type { Actualizacion, EventoDescarga } from '../device/actualizador';

export type { Actualizacion } from '../device/actualizador';

export const LIMITE_CHEQUEO_MS = 5000;
export const INTERVALO_SONDEO_MS = 30 * 60 * 1000;
export const ESPERA_REINTENTO_MS = 3000;
export const FALLOS_PARA_INSTALADOR = 3;

/** The check's answer, or null when it fails or takes longer than the limit. */
export function chequeoAlIniciar(
  buscar: (limiteMs: number) => Promise<Actualizacion | null>,
  limiteMs = LIMITE_CHEQUEO_MS,
): Promise<Actualizacion | null> {
  return new Promise((resolver) => {
    const reloj = setTimeout(() => resolver(null), limiteMs);
    const fin = (r: Actualizacion | null) => {
      clearTimeout(reloj);
      resolver(r);
    };
    buscar(limiteMs).then(fin, () => fin(null));
  });
}

/** Keeps the announced total and the running sum; reports the rounded percent after every event. */
export function oyenteDeProgreso(alPorcentaje: (porcentaje: number) => void): (e: EventoDescarga) => void {
  let total = 0;
  let suma = 0;
  return (e) => {
    if (e.event === 'Started') total = e.data.contentLength ?? 0;
    else if (e.event === 'Progress') suma += e.data.chunkLength;
    alPorcentaje(total > 0 ? Math.round((suma / total) * 100) : 0);
  };
}

export function modoAutomatico(fallos: number): boolean {
  return fallos < FALLOS_PARA_INSTALADOR;
}

/** The full installer on the download site: the Windows setup on Windows, otherwise the Mac image. */
export function direccionInstalador(agente: string, origen: string): string {
  return /windows/i.test(agente)
    ? `${origen}/downloads/apps/win/velmo_quira/Velmo_Quira_latest_x64-setup.exe`
    : `${origen}/downloads/apps/mac/velmo_quira/Velmo_Quira_latest_universal.dmg`;
}
