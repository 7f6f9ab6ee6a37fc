// Shared pieces of the browser tests of the whole interface: the browser, a page per person, sign-in.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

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
