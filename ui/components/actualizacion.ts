/**
 * The start-up update check. The update service and its banner are not part of this build yet, so
 * the check answers "no update" at once. Whatever it answers, the start goes on: a check that fails or
 * does not answer in time counts as no update, and a found update has no gate screen to show yet.
 */
export interface ActualizacionDisponible {
  version: string;
}

export const LIMITE_CHEQUEO_MS = 5000;

export async function buscarActualizacionAlIniciar(): Promise<ActualizacionDisponible | null> {
  return null;
}

/** The check's answer, or null when it fails or takes longer than the limit. */
export function chequeoAlIniciar(
  buscar: () => Promise<ActualizacionDisponible | null>,
  limiteMs = LIMITE_CHEQUEO_MS,
): Promise<ActualizacionDisponible | null> {
  return new Promise((resolver) => {
    const reloj = setTimeout(() => resolver(null), limiteMs);
    const fin = (r: ActualizacionDisponible | null) => {
      clearTimeout(reloj);
      resolver(r);
    };
    buscar().then(fin, () => fin(null));
  });
}
