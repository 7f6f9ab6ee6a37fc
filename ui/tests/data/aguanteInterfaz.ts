// The soak's person who uses the interface itself: the built page in Chromium (served by scripts/with-app),
// signed in, opening conversations and typing into the composer as someone would, through the same bad luck
// as the others and with the browser offline for a while.
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { abrirNavegador, compositor, entrar, esperarPrincipal, persona } from '../e2e/app';

/** What the person typed, in the order typed. */
export interface Tecleado {
  hilo: string;
  texto: string;
}

const esperar = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function vacioAntesDe(c: Locator, ms: number): Promise<boolean> {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if ((await c.inputValue()) === '') return true;
    await esperar(50);
  }
  return false;
}

export class PersonaEnNavegador {
  readonly escritos: Tecleado[] = [];
  private constructor(
    private readonly navegador: Browser,
    private readonly contexto: BrowserContext,
    readonly pagina: Page,
  ) {}

  static async entrar(correo: string): Promise<PersonaEnNavegador> {
    if (!process.env.VQUIRA_APP) throw new Error('VQUIRA_APP is not set: run through scripts/with-app');
    const navegador = await abrirNavegador();
    const { contexto, pagina } = await persona(navegador);
    await entrar(pagina, correo);
    await esperarPrincipal(pagina);
    return new PersonaEnNavegador(navegador, contexto, pagina);
  }

  private entrada(hilo: string): Locator {
    return this.pagina.locator(`.sidebar .thread[data-hilo="${hilo}"]`);
  }

  async abrir(hilo: string): Promise<void> {
    const entrada = this.entrada(hilo);
    if ((await entrada.getAttribute('aria-current')) !== 'true') await entrada.click();
    await this.pagina.locator(`.sidebar .thread[data-hilo="${hilo}"][aria-current="true"]`).waitFor();
  }

  /**
   * Types a text into the conversation and sends it with Enter. It leaves the composer when it is stored or
   * queued; a refusal in passing (a 5xx) keeps it there with its message id, and Enter is pressed again, as a
   * person would, until it leaves.
   */
  async escribir(hilo: string, texto: string): Promise<void> {
    await this.abrir(hilo);
    const c = compositor(this.pagina);
    await c.fill(texto);
    const fin = Date.now() + 90_000;
    while (Date.now() < fin) {
      await c.press('Enter');
      if (await vacioAntesDe(c, 3000)) {
        this.escritos.push({ hilo, texto });
        return;
      }
    }
    throw new Error(`"${texto}" never left the composer`);
  }

  /** The browser's own switch: requests fail at once and the page is told it is offline, then online. */
  sinRed(sin: boolean): Promise<void> {
    return this.contexto.setOffline(sin);
  }

  /** Bubbles of the open conversation: waiting to be sent, and refused for good. */
  async pendientesYRechazados(hilo: string): Promise<[number, number]> {
    await this.abrir(hilo);
    const lista = this.pagina.locator('.conversation');
    return [
      await lista.locator('.bubble.is-pendiente').count(),
      await lista.locator('.bubble.rejected').count(),
    ];
  }

  /** The texts of the newest bubbles the conversation shows once loaded, oldest first. */
  async ultimos(hilo: string): Promise<string[]> {
    await this.abrir(hilo);
    return this.pagina.locator('.conversation .bubble:not(.rejected) .bubble__texto').allTextContents();
  }

  async recargar(): Promise<void> {
    await this.pagina.reload();
    await esperarPrincipal(this.pagina);
  }

  cerrar(): Promise<void> {
    return this.navegador.close();
  }
}
