/**
 * Session storage for the authentication client: inside the host the session text lives in the user's
 * secret store (native commands); in a plain browser it falls back to localStorage for every key.
 */
import { enHost, invocar } from './puente';

/** The one key the authentication client stores its session under. */
export const CLAVE_SESION = 'vquira_sesion_velmo';

/** The three-operation storage the authentication client takes. */
export interface AlmacenSesion {
  getItem(clave: string): Promise<string | null>;
  setItem(clave: string, valor: string): Promise<void>;
  removeItem(clave: string): Promise<void>;
}

/** What the adapter needs from its surroundings (the host bridge and the page's storage). */
export interface EntornoSesion {
  enHost(): boolean;
  invocar<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  local(): Storage;
}

const entornoReal: EntornoSesion = {
  enHost: () => typeof window !== 'undefined' && enHost(),
  invocar: (cmd, args) => invocar(cmd, args),
  local: () => window.localStorage,
};

/** The adapter; the host test is made again at every call. Command errors reject unchanged. */
export function crearAlmacenSesion(entorno: EntornoSesion = entornoReal): AlmacenSesion {
  return {
    async getItem(clave) {
      if (!entorno.enHost()) return entorno.local().getItem(clave);
      if (clave !== CLAVE_SESION) return null;
      return entorno.invocar<string | null>('vquira_sesion_leer');
    },
    async setItem(clave, valor) {
      if (!entorno.enHost()) return entorno.local().setItem(clave, valor);
      if (clave !== CLAVE_SESION) return;
      await entorno.invocar<null>('vquira_sesion_guardar', { value: valor });
    },
    async removeItem(clave) {
      if (!entorno.enHost()) return entorno.local().removeItem(clave);
      if (clave !== CLAVE_SESION) return;
      await entorno.invocar<null>('vquira_sesion_borrar');
    },
  };
}

export const almacenSesion: AlmacenSesion = crearAlmacenSesion();

/** Removes the stored session (the sign-out path's fallback). */
export function borrarSesion(almacen: AlmacenSesion = almacenSesion): Promise<void> {
  return almacen.removeItem(CLAVE_SESION);
}
