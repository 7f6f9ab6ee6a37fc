/**
 * The start-up update check. The update service and its banner are not part of this build yet, so
 * the check answers "no update" at once; the shell's start-up sequence already waits on it.
 */
export interface ActualizacionDisponible {
  version: string;
}

export async function buscarActualizacionAlIniciar(): Promise<ActualizacionDisponible | null> {
  return null;
}
