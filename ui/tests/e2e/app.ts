// Shared pieces of the browser tests of the whole interface: the browser, a page per person, sign-in.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { controlPrueba } from '../controlPrueba';

export const DIRECCION = process.env.VQUIRA_APP ?? 'http://127.0.0.1:1420/';
export const CLAVE = 'velmo-demo-2026';

/** `extra`: more switches, such as the fake microphone of the voice-note tests. */
export function abrirNavegador(extra: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.VQUIRA_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extra,
    ],
  });
}

/** A separate browser profile (storage, session) for one person, with the interface in Spanish. */
export async function persona(navegador: Browser): Promise<{ contexto: BrowserContext; pagina: Page }> {
  const contexto = await navegador.newContext({ locale: 'es-CR', viewport: { width: 1280, height: 800 } });
  const pagina = await contexto.newPage();
  await pagina.goto(DIRECCION);
  return { contexto, pagina };
}

export async function entrar(pagina: Page, correo: string, clave = CLAVE): Promise<void> {
  await pagina.getByLabel('Correo').fill(correo);
  await pagina.getByLabel('Contraseña').fill(clave);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
}

/** The main screen is up: the top bar's settings button exists only there. */
export async function esperarPrincipal(pagina: Page): Promise<void> {
  await pagina.getByRole('button', { name: 'Ajustes' }).first().waitFor();
}

const BACKEND = process.env.VQUIRA_BACKEND_URL ?? 'http://127.0.0.1:54321';
const SERVICIO = process.env.VQUIRA_SERVICE_KEY ?? '';

/** Rows through the backend's REST interface with the service key (arranging and checking only). */
export async function rest(ruta: string, init: RequestInit = {}): Promise<unknown> {
  const r = await fetch(`${BACKEND}/rest/v1/${ruta}`, {
    ...init,
    headers: {
      apikey: SERVICIO,
      Authorization: `Bearer ${SERVICIO}`,
      'Content-Type': 'application/json',
      Prefer: 'return=representation',
      ...init.headers,
    },
  });
  if (!r.ok) throw new Error(`${ruta}: ${r.status} ${await r.text()}`);
  return r.json();
}

/**
 * Ana and Carla signed in side by side, each in a browser profile of her own, for the tests of the
 * file. The backend goes back to the seed before (the suites before this one leave conversations of
 * their own; those without messages are listed last, where the list may not draw them) and after (the
 * suites after this one expect it).
 */
export function anaYCarla(): { ana: Page; carla: Page } {
  const par = {} as { ana: Page; carla: Page };
  let navegador: Browser | undefined;
  beforeAll(async () => {
    await controlPrueba('POST', 'reset');
    navegador = await abrirNavegador();
    par.ana = (await persona(navegador)).pagina;
    par.carla = (await persona(navegador)).pagina;
    await entrar(par.ana, 'ana@velmo.test');
    await entrar(par.carla, 'carla@velmo.test');
    await Promise.all([esperarPrincipal(par.ana), esperarPrincipal(par.carla)]);
  });
  afterAll(async () => {
    await navegador?.close();
    await controlPrueba('POST', 'reset');
  });
  return par;
}

export const entrada = (p: Page, texto: string) => p.locator('.sidebar .thread', { hasText: texto });
export const compositor = (p: Page) => p.locator('.conversation textarea');

/** A group made through the new-chat dialog with Carla in it; its id from the list entry. */
export async function crearGrupo(p: Page, nombre: string): Promise<string> {
  await p.locator('.rail').getByRole('button', { name: 'Nuevo chat' }).click();
  const dialogo = p.getByRole('dialog', { name: 'Nuevo chat' });
  await dialogo.getByLabel('Nombre del grupo').fill(nombre);
  await dialogo.getByRole('checkbox', { name: /Carla Ruiz/ }).check();
  await dialogo.getByRole('button', { name: 'Crear grupo' }).click();
  await p.locator('.conversation h2', { hasText: nombre }).waitFor();
  const id = await entrada(p, nombre).getAttribute('data-hilo');
  if (!id) throw new Error('the new group has no list entry');
  return id;
}
