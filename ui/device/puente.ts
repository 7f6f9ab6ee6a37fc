/**
 * The host bridge as the page sees it. Its presence means the page runs inside the desktop host;
 * in a plain browser it is absent and callers fall back to browser behaviour.
 */
export interface CanalHost<T = unknown> {
  id: number;
  onmessage: (mensaje: T) => void;
}

export interface PuenteHost {
  invoke<T = unknown>(
    cmd: string,
    args?: Record<string, unknown> | Uint8Array,
    options?: unknown,
  ): Promise<T>;
  transformCallback(funcion: (mensaje: unknown) => void, unaVez?: boolean): number;
  unregisterCallback(id: number): void;
  Channel: new <T = unknown>() => CanalHost<T>;
}

declare global {
  interface Window {
    __VQUIRA__?: PuenteHost;
  }
}

// The host defines it, read-only, before any page script runs; in a plain browser it is absent.
function puenteHost(): PuenteHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__VQUIRA__;
}

export function enHost(): boolean {
  return puenteHost() !== undefined;
}

/** Calls a host command; rejects with the command's failure value (a short code text). */
export function invocar<T>(cmd: string, args?: Record<string, unknown> | Uint8Array): Promise<T> {
  const puente = puenteHost();
  if (!puente) return Promise.reject(new Error('sin_host'));
  return puente.invoke<T>(cmd, args);
}

/** Subscribes to a host event; the returned function ends the subscription. */
export async function escucharEvento<T>(
  evento: string,
  alRecibir: (payload: T) => void,
): Promise<() => Promise<void>> {
  const p = puenteHost();
  if (!p) throw new Error('sin_host');
  const handler = p.transformCallback((m) => alRecibir((m as { payload: T }).payload));
  const eventId = await p.invoke<number>('plugin:event|listen', {
    event: evento,
    target: { kind: 'Any' },
    handler,
  });
  return async () => {
    p.unregisterCallback(handler);
    await p.invoke('plugin:event|unlisten', { event: evento, eventId });
  };
}

/** A channel the host streams ordered messages to; passed as a command argument. */
export function crearCanal<T>(alRecibir: (mensaje: T) => void): CanalHost<T> {
  const p = puenteHost();
  if (!p) throw new Error('sin_host');
  const canal = new p.Channel<T>();
  canal.onmessage = alRecibir;
  return canal;
}
