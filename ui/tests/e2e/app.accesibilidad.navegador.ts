// The interface as people who use assistive technology or the keyboard alone meet it, in a real
// browser against the local backend: an accessibility engine (WCAG 2.1 A and AA rules) over the main
// screens and dialogs in a light and a dark theme and two languages, with and without more contrast
// asked by the system; and the keyboard-only path from signing in to sending a message.
import { createRequire } from 'node:module';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { textosEn } from '../../i18n/textos/en';
import { textosEs } from '../../i18n/textos/es';
import { controlPrueba } from '../controlPrueba';
import { abrirNavegador, compositor, DIRECCION, entrada, esperarPrincipal } from './app';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

interface Hallazgo {
  id: string;
  impact: string | null;
  help: string;
  nodes: {
    target: unknown[];
    any: { data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } | null }[];
  }[];
}

let navegador: Browser;
beforeAll(async () => {
  navegador = await abrirNavegador();
});
afterAll(async () => {
  await navegador?.close();
  await controlPrueba('POST', 'reset');
});

async function auditar(p: Page): Promise<Hallazgo[]> {
  if (!(await p.evaluate(() => 'axe' in window))) await p.addScriptTag({ path: AXE });
  // Transitions finished, so colours are measured as they settle.
  await p.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  return p.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<{ violations: unknown }> } })
      .axe;
    const r = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    });
    return r.violations as Hallazgo[];
  });
}

/** One line per element found, with the colours measured when it is about contrast. */
const resumen = (donde: string, h: Hallazgo[]) =>
  h.flatMap((v) =>
    v.nodes.map((n) => {
      const d = n.any.find((a) => a.data?.contrastRatio)?.data;
      const colores = d ? ` ${d.fgColor} on ${d.bgColor} = ${d.contrastRatio}:1` : '';
      return `${donde}: ${v.id} (${v.impact}) ${n.target.join(' ')}${colores}`;
    }),
  );

const CASOS = [
  { nombre: 'light theme in Spanish', locale: 'es-CR', tema: 'light-default', textos: textosEs },
  { nombre: 'dark theme in English', locale: 'en-GB', tema: 'dark-vscode', textos: textosEn },
] as const;

describe.each(CASOS)('accessibility audit, $nombre', ({ locale, tema, textos }) => {
  it.each([
    { contraste: 'no-preference' as const, todo: false },
    { contraste: 'more' as const, todo: true },
  ])('contrast "$contraste": the screens and dialogs pass', async ({ contraste, todo }) => {
    const contexto = await navegador.newContext({
      locale,
      contrast: contraste,
      viewport: { width: 1280, height: 800 },
    });
    await contexto.addInitScript((t) => {
      localStorage.setItem('vquira_tema', t);
      localStorage.setItem('vquira_tema_estilo', 'si');
    }, tema);
    const p = await contexto.newPage();
    const hallados: string[] = [];
    const revisar = async (donde: string) => {
      // With the specified palette its contrast is a known, accepted gap; with more contrast, nothing is.
      const h = (await auditar(p)).filter(
        (v) => todo || (v.id !== 'color-contrast' && (v.impact === 'critical' || v.impact === 'serious')),
      );
      hallados.push(...resumen(donde, h));
    };
    try {
      await p.goto(DIRECCION);
      await p.getByLabel(textos.comun.email).waitFor();
      await revisar('sign-in');

      await p.getByLabel(textos.comun.email).fill('ana@velmo.test');
      await p.getByLabel(textos.comun.password).fill('velmo-demo-2026');
      await p.getByRole('button', { name: textos.comun.signIn }).click();
      await p.getByRole('button', { name: textos.chat.screenSettings }).first().waitFor();
      await p.locator('.sidebar .thread').first().waitFor();
      await revisar('list');

      // The list draws only the entries in view, and the suites before this one add conversations of
      // their own: the entry is looked for.
      await p.getByLabel(textos.chat.labelSearchChats).fill('Equipo Diseño');
      await entrada(p, 'Equipo Diseño').click();
      await compositor(p).waitFor();
      await p.locator('.conversation [id^="message-"]').first().waitFor();
      await revisar('conversation');

      await p.locator('.rail').getByRole('button', { name: textos.chat.new_chat }).click();
      await p.getByRole('dialog', { name: textos.chat.new_chat }).waitFor();
      await revisar('new-chat dialog');
      await p.keyboard.press('Escape');
      await p.getByRole('dialog').waitFor({ state: 'detached' });

      await p.getByRole('button', { name: textos.chat.screenSettings }).first().click();
      await p.getByRole('dialog').waitFor();
      await revisar('settings dialog');
    } finally {
      await contexto.close();
    }
    expect(hallados).toEqual([]);
  });
});

describe('keyboard only', () => {
  const foco = (p: Page) =>
    p.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return 'body';
      const etiqueta = (el as HTMLInputElement).labels?.[0]?.textContent?.trim();
      return el.getAttribute('aria-label') || etiqueta || el.tagName.toLowerCase();
    });

  it('signs in, reaches the list, opens a conversation, sends, and opens and closes a dialog', async () => {
    const contexto = await navegador.newContext({ locale: 'es-CR', viewport: { width: 1280, height: 800 } });
    const p = await contexto.newPage();
    try {
      await p.goto(DIRECCION);
      await p.getByLabel('Correo').waitFor();
      await expect.poll(() => foco(p)).toBe('Correo');
      await p.keyboard.type('ana@velmo.test');
      await p.keyboard.press('Tab');
      expect(await foco(p)).toBe('Contraseña');
      await p.keyboard.type('velmo-demo-2026');
      await p.keyboard.press('Enter');
      await esperarPrincipal(p);

      // After signing in the list's search has the focus; the first entry is one Tab away.
      await expect.poll(() => foco(p)).toBe('Buscar chats');
      await p.keyboard.type('Equipo Diseño');
      let pulsaciones = 0;
      while (!(await p.evaluate(() => document.activeElement?.closest('.sidebar .thread') !== null))) {
        await p.keyboard.press('Tab');
        expect(++pulsaciones).toBeLessThan(6);
      }
      await p.keyboard.press('Enter');
      await p.locator('.conversation h2', { hasText: 'Equipo Diseño' }).waitFor();

      // Opening puts the focus in the composer; typing and Enter send.
      await expect
        .poll(() => p.evaluate(() => document.activeElement?.matches('.conversation textarea') ?? false))
        .toBe(true);
      const texto = `Solo teclado ${Date.now()}`;
      await p.keyboard.type(texto);
      await p.keyboard.press('Enter');
      const enviado = p.locator('.conversation [id^="message-"]', { hasText: texto });
      await enviado.waitFor();
      // The walk below starts on a settled list: the text stored and its own arrival drawn.
      await enviado.locator('.bubble.is-pendiente').waitFor({ state: 'detached' });
      await p.waitForTimeout(1000);

      // From the list back to the composer takes a few presses: the messages are one stop, not one
      // each, and the arrows move between them.
      const filaEnfocada = () =>
        p.evaluate(
          () => document.activeElement?.closest('.messages__fila')?.getAttribute('data-ancla') ?? null,
        );
      await entrada(p, 'Equipo Diseño').focus();
      pulsaciones = 0;
      const paradas = new Set<string>();
      const camino: string[] = [];
      while (!(await p.evaluate(() => document.activeElement?.matches('.conversation textarea') ?? false))) {
        await p.keyboard.press('Tab');
        const fila = await filaEnfocada();
        if (fila) paradas.add(fila);
        camino.push(
          await p.evaluate(() => {
            const el = document.activeElement as HTMLElement | null;
            return `${el?.tagName}.${el?.className}[${el?.getAttribute('aria-label') ?? el?.textContent?.slice(0, 20)}]`;
          }),
        );
        expect(++pulsaciones, camino.join(' > ')).toBeLessThan(20);
      }
      expect(paradas.size).toBe(1);
      await p.keyboard.press('Shift+Tab');
      while (!(await p.evaluate(() => document.activeElement?.matches('.messages__fila') ?? false))) {
        await p.keyboard.press('Shift+Tab');
      }
      const ultima = await filaEnfocada();
      await p.keyboard.press('ArrowUp');
      await expect.poll(filaEnfocada).not.toBe(ultima);
      expect(await filaEnfocada()).not.toBeNull();
      await compositor(p).focus();

      // A dialog takes the focus and gives it back where it was.
      await p.keyboard.press('Control+f');
      const dialogo = p.getByRole('dialog', { name: 'Buscar mensajes' });
      await dialogo.waitFor();
      await expect.poll(() => foco(p)).toBe('Buscar mensajes');
      await p.keyboard.press('Escape');
      await dialogo.waitFor({ state: 'detached' });
      await expect
        .poll(() => p.evaluate(() => document.activeElement?.matches('.conversation textarea') ?? false))
        .toBe(true);
    } finally {
      await contexto.close();
    }
  });
});
