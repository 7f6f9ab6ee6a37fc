import { describe, expect, it } from 'vitest';
import { CLAVE_SESION, borrarSesion, crearAlmacenSesion, type EntornoSesion } from '../device/sesion';
import { AlmacenFalso } from './deviceFalsos';

function entorno(presente: boolean, respuestas: Record<string, unknown> = {}) {
  const llamadas: [string, Record<string, unknown> | undefined][] = [];
  const local = new AlmacenFalso();
  const e: EntornoSesion = {
    enHost: () => presente,
    invocar: async <T>(cmd: string, args?: Record<string, unknown>) => {
      llamadas.push([cmd, args]);
      const r = respuestas[cmd];
      if (r instanceof Error) throw r.message;
      return (r ?? null) as T;
    },
    local: () => local,
  };
  return { e, llamadas, local };
}

describe('session storage adapter', () => {
  it('inside the host sends only the session key to the host', async () => {
    const { e, llamadas, local } = entorno(true, { vquira_sesion_leer: '{"t":1}' });
    const a = crearAlmacenSesion(e);
    expect(await a.getItem(CLAVE_SESION)).toBe('{"t":1}');
    await a.setItem(CLAVE_SESION, 'nuevo');
    await a.removeItem(CLAVE_SESION);
    expect(await a.getItem(`${CLAVE_SESION}-code-verifier`)).toBeNull();
    await a.setItem(`${CLAVE_SESION}-code-verifier`, 'v');
    await a.removeItem('otra');
    await borrarSesion(a);
    expect(llamadas).toEqual([
      ['vquira_sesion_leer', undefined],
      ['vquira_sesion_guardar', { value: 'nuevo' }],
      ['vquira_sesion_borrar', undefined],
      ['vquira_sesion_borrar', undefined],
    ]);
    expect(local.datos.size).toBe(0);
  });

  it('lets command errors through unchanged', async () => {
    const { e } = entorno(true, {
      vquira_sesion_leer: new Error('sesion_no_valida'),
      vquira_sesion_guardar: new Error('sin_cuentas_en_prueba'),
      vquira_sesion_borrar: new Error('llavero_no_disponible'),
    });
    const a = crearAlmacenSesion(e);
    await expect(a.getItem(CLAVE_SESION)).rejects.toBe('sesion_no_valida');
    await expect(a.setItem(CLAVE_SESION, 'x')).rejects.toBe('sin_cuentas_en_prueba');
    await expect(borrarSesion(a)).rejects.toBe('llavero_no_disponible');
  });

  it('in a plain browser uses localStorage for every key', async () => {
    const { e, llamadas, local } = entorno(false);
    const a = crearAlmacenSesion(e);
    await a.setItem(CLAVE_SESION, 's');
    await a.setItem('otra', 'o');
    expect(await a.getItem(CLAVE_SESION)).toBe('s');
    expect(await a.getItem('otra')).toBe('o');
    await borrarSesion(a);
    expect(await a.getItem(CLAVE_SESION)).toBeNull();
    expect([...local.datos]).toEqual([['otra', 'o']]);
    expect(llamadas).toEqual([]);
  });
});
