/**
 * The host's update service as the page uses it: a check that answers an update handle or null, the
 * handle's download and install operations (progress over a channel), and the restart.
 */
import { crearCanal, enHost, invocar } from './puente';

export type EventoDescarga =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface Actualizacion {
  version: string;
  descargarEInstalar(alEvento?: (e: EventoDescarga) => void): Promise<void>;
  /** Keeps the verified bytes in the host for a later `instalar`. */
  descargar(alEvento?: (e: EventoDescarga) => void): Promise<void>;
  instalar(): Promise<void>;
  /** Lets the host drop the offered update and any downloaded bytes. */
  liberar(): void;
}

interface Ofrecida {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

class ActualizacionHost implements Actualizacion {
  private bytesRid: number | null = null;
  readonly version: string;

  constructor(private readonly oferta: Ofrecida) {
    this.version = oferta.version;
  }

  async descargarEInstalar(alEvento: (e: EventoDescarga) => void = () => {}): Promise<void> {
    await invocar('plugin:updater|download_and_install', {
      onEvent: crearCanal(alEvento),
      rid: this.oferta.rid,
      headers: null,
    });
  }

  async descargar(alEvento: (e: EventoDescarga) => void = () => {}): Promise<void> {
    const rid = await invocar<number>('plugin:updater|download', {
      onEvent: crearCanal(alEvento),
      rid: this.oferta.rid,
      headers: null,
    });
    if (this.bytesRid !== null) void cerrar(this.bytesRid);
    this.bytesRid = rid;
  }

  async instalar(): Promise<void> {
    if (this.bytesRid === null) throw new Error('sin_descarga');
    await invocar('plugin:updater|install', { updateRid: this.oferta.rid, bytesRid: this.bytesRid });
  }

  liberar(): void {
    if (this.bytesRid !== null) void cerrar(this.bytesRid);
    this.bytesRid = null;
    void cerrar(this.oferta.rid);
  }
}

function cerrar(rid: number): Promise<void> {
  return invocar<null>('plugin:resources|close', { rid }).then(
    () => {},
    () => {},
  );
}

/** Outside the host there is nothing to update: null at once. */
export async function buscarActualizacion(timeoutMs: number): Promise<Actualizacion | null> {
  if (!enHost()) return null;
  const oferta = await invocar<Ofrecida | null>('plugin:updater|check', { timeout: timeoutMs, headers: [] });
  return oferta ? new ActualizacionHost(oferta) : null;
}

export async function reiniciar(): Promise<void> {
  await invocar('plugin:process|restart');
}
