/**
 * Where the backend client keeps its sign-in session: inside the host, the keychain item behind
 * three native commands (only for the session key); in a plain browser, localStorage.
 */
import { enHost, invocar } from './puente';

export const CLAVE_SESION = 'vquira_sesion_velmo';

export interface AlmacenSesion {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export const adaptadorSesion: AlmacenSesion = {
  async getItem(key) {
    if (!enHost()) return localStorage.getItem(key);
    if (key !== CLAVE_SESION) return null;
    return invocar<string | null>('vquira_sesion_leer');
  },
  async setItem(key, value) {
    if (!enHost()) return localStorage.setItem(key, value);
    if (key !== CLAVE_SESION) return;
    await invocar('vquira_sesion_guardar', { value });
  },
  async removeItem(key) {
    if (!enHost()) return localStorage.removeItem(key);
    if (key !== CLAVE_SESION) return;
    await invocar('vquira_sesion_borrar');
  },
};

/** Removes the stored session, wherever it is kept. */
export function borrarSesion(): Promise<void> {
  return adaptadorSesion.removeItem(CLAVE_SESION);
}
