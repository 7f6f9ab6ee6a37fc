// Test doubles for the device adapters: a host whose cache commands keep files in a map, a bridge
// answering host commands from a table, and a localStorage that can be made to throw.
import type { EntornoCache } from '../device/cache';
import type { PuenteHost } from '../device/puente';

export class AlmacenFalso implements Storage {
  datos = new Map<string, string>();
  roto = false;
  get length(): number {
    return this.datos.size;
  }
  key(i: number): string | null {
    return [...this.datos.keys()][i] ?? null;
  }
  getItem(k: string): string | null {
    if (this.roto) throw new Error('SecurityError');
    return this.datos.get(k) ?? null;
  }
  setItem(k: string, v: string): void {
    if (this.roto) throw new Error('QuotaExceededError');
    this.datos.set(k, String(v));
  }
  removeItem(k: string): void {
    if (this.roto) throw new Error('SecurityError');
    this.datos.delete(k);
  }
  clear(): void {
    this.datos.clear();
  }
}

export type Llamada = [cmd: string, userId: string];

/** The cache commands over a map of scope id → text; every call is logged and answers a tick later. */
export class HostFalso implements EntornoCache {
  archivos = new Map<string, string>();
  llamadas: Llamada[] = [];
  escritos: [string, string][] = [];
  presente = true;
  fallaGuardar = false;
  local: () => Storage;

  constructor(readonly almacen = new AlmacenFalso()) {
    this.local = () => this.almacen;
  }

  enHost = (): boolean => this.presente;

  invocar = async <T>(cmd: string, args: Record<string, unknown>): Promise<T> => {
    const id = String(args.userId);
    this.llamadas.push([cmd, id]);
    await new Promise((r) => setTimeout(r, 1));
    switch (cmd) {
      case 'vquira_cache_leer':
        return (this.archivos.get(id) ?? null) as T;
      case 'vquira_cache_guardar':
        if (this.fallaGuardar) throw 'cache_no_disponible';
        this.archivos.set(id, String(args.value));
        this.escritos.push([id, String(args.value)]);
        return null as T;
      case 'vquira_cache_borrar':
        this.archivos.delete(id);
        return null as T;
      default:
        throw `comando desconocido: ${cmd}`;
    }
  };

  de(cmd: string): string[] {
    return this.llamadas.filter(([c]) => c === cmd).map(([, id]) => id);
  }
}

// A bridge standing in for the host's: records calls, answers from a table, delivers events.
export function puenteFalso(respuestas: Record<string, (args: unknown) => Promise<unknown>>) {
  const llamadas: { cmd: string; args: unknown }[] = [];
  const callbacks = new Map<number, (m: unknown) => void>();
  let siguiente = 1;
  const puente = {
    invoke: (cmd: string, args?: unknown) => {
      llamadas.push({ cmd, args });
      const r = respuestas[cmd];
      return r ? r(args) : Promise.reject(new Error(`comando desconocido: ${cmd}`));
    },
    transformCallback: (f: (m: unknown) => void) => {
      callbacks.set(siguiente, f);
      return siguiente++;
    },
    unregisterCallback: (id: number) => void callbacks.delete(id),
  } as unknown as PuenteHost;
  const emitir = (payload: unknown) => callbacks.forEach((f) => f({ payload }));
  return { puente, llamadas, emitir, callbacks };
}
