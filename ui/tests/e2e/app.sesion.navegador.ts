// Signing in, failing, signing out and coming back, in a real browser against the local backend.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { abrirNavegador, entrar, esperarPrincipal, persona } from './app';

let navegador: Browser;
beforeAll(async () => {
  navegador = await abrirNavegador();
});
afterAll(async () => {
  await navegador?.close();
});

describe('session in the browser', () => {
  it('keeps the fields after a wrong password, then signs in, survives a reload and signs out', async () => {
    const { contexto, pagina } = await persona(navegador);
    await entrar(pagina, 'carla@velmo.test', 'not-the-password');
    await pagina.getByRole('alert').filter({ hasText: 'La contraseña no coincide' }).waitFor();
    expect(await pagina.getByLabel('Correo').inputValue()).toBe('carla@velmo.test');
    expect(await pagina.getByLabel('Contraseña').inputValue()).toBe('not-the-password');

    await pagina.getByLabel('Contraseña').fill('velmo-demo-2026');
    await pagina.getByRole('button', { name: 'Entrar' }).click();
    await esperarPrincipal(pagina);

    await pagina.reload();
    await esperarPrincipal(pagina);

    await pagina.getByRole('button', { name: 'Ajustes' }).first().click();
    await pagina.getByRole('dialog', { name: 'Ajustes' }).getByText('carla@velmo.test').waitFor();
    await pagina.getByRole('button', { name: 'Salir' }).click();
    await pagina.getByRole('heading', { name: 'Entrá con tu cuenta de Velmo' }).waitFor();
    await pagina.reload();
    await pagina.getByLabel('Correo').waitFor();
    await contexto.close();
  });
});
