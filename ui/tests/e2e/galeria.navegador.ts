import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './app';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

const DIRECCION = process.env.VQUIRA_GALERIA ?? 'http://127.0.0.1:1450/galeria.html';
const CAPTURAS = process.env.VQUIRA_CAPTURAS;

let navegador: Browser;
let pagina: Page;

beforeAll(async () => {
  navegador = await abrirNavegador();
});
afterAll(async () => {
  await navegador?.close();
});

async function abrir(consulta = '', ancho = 1280, alto = 800): Promise<Page> {
  await pagina?.close();
  pagina = await navegador.newPage({ viewport: { width: ancho, height: alto } });
  await pagina.goto(DIRECCION + consulta);
  await pagina.getByRole('heading', { name: 'Galería de estilos' }).waitFor();
  return pagina;
}

/** Text that identifies the focused element: its label, else its text. */
async function enfocado(p: Page): Promise<string> {
  return p.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return '(body)';
    return el.getAttribute('aria-label') ?? el.getAttribute('name') ?? el.textContent?.trim() ?? el.tagName;
  });
}

async function focoDentroDe(p: Page, selector: string): Promise<boolean> {
  return p.evaluate((s) => Boolean(document.querySelector(s)?.contains(document.activeElement)), selector);
}

describe('dialog', () => {
  beforeEach(async () => {
    await abrir();
  });

  it('takes the focus, keeps Tab inside at both ends and gives the focus back on Escape', async () => {
    const boton = pagina.getByRole('button', { name: 'Abrir diálogo' });
    await boton.focus();
    await pagina.keyboard.press('Enter');
    const dialogo = pagina.getByRole('dialog', { name: 'Editar grupo' });
    await dialogo.waitFor();
    // The first text field wins over the main action.
    await expect.poll(() => enfocado(pagina)).toBe('nombre');

    const recorrido: string[] = [];
    for (let i = 0; i < 9; i++) {
      await pagina.keyboard.press('Tab');
      expect(await focoDentroDe(pagina, '.vq-ventana')).toBe(true);
      recorrido.push(await enfocado(pagina));
    }
    // Close button first in the dialog, the footer's main action last, then round again.
    expect(recorrido.slice(0, 7)).toEqual([
      '',
      'Más opciones',
      'Salir',
      'Cancelar',
      'Guardar',
      'Cancelar',
      'nombre',
    ]);
    // Shift+Tab on the first element (the close button) goes to the last.
    await dialogo.getByRole('button', { name: 'Cancelar' }).first().focus();
    await pagina.keyboard.press('Shift+Tab');
    expect(await enfocado(pagina)).toBe('Guardar');

    await pagina.keyboard.press('Escape');
    await dialogo.waitFor({ state: 'detached' });
    expect(await enfocado(pagina)).toBe('Abrir diálogo');
  });

  it('a menu inside the dialog closes first on Escape; the dialog closes on the second', async () => {
    await pagina.getByRole('button', { name: 'Abrir diálogo' }).click();
    await pagina.getByRole('button', { name: 'Más opciones' }).click();
    await pagina.getByRole('menu').waitFor();
    await pagina.keyboard.press('Escape');
    await pagina.getByRole('menu').waitFor({ state: 'detached' });
    expect(await pagina.getByRole('dialog').count()).toBe(1);
    expect(await enfocado(pagina)).toBe('Más opciones');
    await pagina.keyboard.press('Escape');
    await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  });

  it('a locked dialog ignores Escape, the backdrop and its close button', async () => {
    await pagina.getByRole('button', { name: 'Diálogo bloqueado' }).click();
    const dialogo = pagina.getByRole('dialog');
    await dialogo.waitFor();
    await pagina.keyboard.press('Escape');
    await pagina.mouse.click(5, 5);
    expect(await dialogo.getByRole('button', { name: 'Cancelar', exact: true }).first().isDisabled()).toBe(
      true,
    );
    await pagina.waitForTimeout(300);
    expect(await dialogo.count()).toBe(1);
    await pagina.getByRole('button', { name: 'Terminar' }).click();
    await dialogo.waitFor({ state: 'detached' });
  });

  it('a press on the backdrop closes an ordinary dialog', async () => {
    await pagina.getByRole('button', { name: 'Abrir diálogo' }).click();
    await pagina.getByRole('dialog').waitFor();
    await pagina.mouse.click(5, 5);
    await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  });
});

describe('menu', () => {
  beforeEach(async () => {
    await abrir();
  });

  it('moves with the arrows without wrapping, closes on Tab and returns the focus', async () => {
    const boton = pagina.getByRole('button', { name: 'Acciones del mensaje' });
    await boton.focus();
    await pagina.keyboard.press('Enter');
    await pagina.getByRole('menu').waitFor();
    expect(await boton.getAttribute('aria-expanded')).toBe('true');
    await expect.poll(() => enfocado(pagina)).toBe('Responder');
    await pagina.keyboard.press('ArrowDown');
    expect(await enfocado(pagina)).toBe('Reenviar');
    await pagina.keyboard.press('End');
    expect(await enfocado(pagina)).toBe('Borrar');
    await pagina.keyboard.press('ArrowDown');
    expect(await enfocado(pagina)).toBe('Borrar');
    await pagina.keyboard.press('Home');
    await pagina.keyboard.press('ArrowUp');
    expect(await enfocado(pagina)).toBe('Responder');
    // The false entry is skipped and only the danger option has a separator before it.
    expect(await pagina.getByRole('menuitem').count()).toBe(5);
    expect(await pagina.locator('.vq-menu__separador + .vq-menu__opcion--peligro').count()).toBe(1);

    await pagina.keyboard.press('Tab');
    await pagina.getByRole('menu').waitFor({ state: 'detached' });
    expect(await enfocado(pagina)).toBe('Acciones del mensaje');
    expect(await boton.getAttribute('aria-expanded')).toBe('false');
  });

  it('runs the chosen action after the menu closed, with the focus back on the button', async () => {
    await pagina.getByRole('button', { name: 'Acciones del mensaje' }).click();
    await pagina.getByRole('menuitem', { name: 'Copiar' }).click();
    await expect.poll(() => pagina.locator('#elegido').textContent()).toBe('Copiar');
    // The menu leaves through its exit animation.
    await pagina.getByRole('menu').waitFor({ state: 'detached' });
    await expect.poll(() => enfocado(pagina)).toBe('Acciones del mensaje');
  });

  it('a press outside closes it', async () => {
    await pagina.getByRole('button', { name: 'Acciones del mensaje' }).click();
    await pagina.getByRole('menu').waitFor();
    await pagina.getByRole('heading', { name: 'Galería de estilos' }).click();
    await pagina.getByRole('menu').waitFor({ state: 'detached' });
  });

  it('opens above a button near the bottom of the window', async () => {
    const boton = pagina.getByRole('button', { name: 'Menú de abajo' });
    await boton.click();
    const menu = pagina.getByRole('menu');
    await menu.waitFor();
    await expect.poll(async () => (await menu.boundingBox())?.y ?? -1).toBeGreaterThan(0);
    // Measured once the entry animation (a slide and a slight scale) has ended.
    await expect
      .poll(() => menu.evaluate((el) => getComputedStyle(el).transform))
      .toMatch(/^(none|matrix\(1, 0, 0, 1, 0, 0\))$/);
    const caja = (await menu.boundingBox())!;
    const ancla = (await boton.boundingBox())!;
    expect(caja.y + caja.height).toBeLessThanOrEqual(ancla.y - 2);
    // Aligned to the end: right edges match.
    expect(Math.abs(caja.x + caja.width - (ancla.x + ancla.width))).toBeLessThan(2);
  });

  it('a popover that is not a menu keeps Tab inside and returns the focus to its anchor', async () => {
    const boton = pagina.getByRole('button', { name: 'Detalles' });
    await boton.click();
    await pagina.getByRole('dialog', { name: 'Detalles' }).waitFor();
    await expect.poll(() => enfocado(pagina)).toBe('');
    await pagina.keyboard.press('Tab');
    expect(await enfocado(pagina)).toBe('Listo');
    await pagina.keyboard.press('Tab');
    expect(await focoDentroDe(pagina, '.vq-flotante[role="dialog"]')).toBe(true);
    await pagina.keyboard.press('Escape');
    await pagina.getByRole('dialog', { name: 'Detalles' }).waitFor({ state: 'detached' });
    expect(await enfocado(pagina)).toBe('Detalles');
  });
});

describe('themes in the browser', () => {
  const CASOS: [string, string, string][] = [
    ['light-default', 'blanco', 'rgb(248, 250, 252)'],
    ['dark-vscode', 'blanco', 'rgb(30, 30, 30)'],
    ['dark-default', 'blanco', 'rgb(15, 23, 42)'],
    ['light-blue', 'blanco', 'rgb(248, 250, 252)'],
    ['light-warm', 'tinta', 'rgb(254, 252, 232)'],
    ['community-sapri', 'blanco', 'rgb(250, 245, 255)'],
    ['community-liga', 'blanco', 'rgb(10, 10, 10)'],
    ['community-che', 'tinta', 'rgb(240, 247, 253)'],
    ['no-existe', 'blanco', 'rgb(248, 250, 252)'],
  ];

  it.each(CASOS)('%s: text on primary %s, page background %s', async (id, sobre, fondo) => {
    await abrir(`?tema=${id}`);
    const leido = await pagina.evaluate(() => {
      const raiz = document.documentElement;
      const estilo = getComputedStyle(raiz);
      return {
        tema: raiz.getAttribute('data-tema'),
        sobre: raiz.getAttribute('data-sobre-principal'),
        fondo: getComputedStyle(document.body).backgroundColor,
        esquema: estilo.colorScheme,
      };
    });
    expect(leido).toEqual({
      tema: id,
      sobre,
      fondo,
      esquema: ['dark-vscode', 'dark-default', 'community-liga'].includes(id) ? 'dark' : 'light',
    });
  });

  it('the chat background picture shows in light themes only', async () => {
    await abrir();
    const imagenes = await pagina.evaluate(() =>
      Array.from(document.querySelectorAll<HTMLElement>('.muestra')).map((m) => [
        m.dataset.tema,
        getComputedStyle(m.querySelector('.messages')!).backgroundImage,
      ]),
    );
    for (const [id, imagen] of imagenes) {
      if (['dark-vscode', 'dark-default', 'community-liga'].includes(id!)) expect(imagen).toBe('none');
      else expect(imagen).toMatch(/fondo-chat.*\.webp/);
    }
    const respuesta = await pagina.request.get(imagenes[0]![1]!.replace(/^url\("?|"?\)$/g, ''));
    expect(respuesta.headers()['content-type']).toContain('image/webp');
  });
});

describe.runIf(CAPTURAS)('screenshots', () => {
  it.each([
    ['claro', 'light-default'],
    ['oscuro', 'dark-vscode'],
  ])('gallery in the %s theme', async (nombre, id) => {
    mkdirSync(CAPTURAS!, { recursive: true });
    await abrir(`?tema=${id}`, 1400, 1900);
    await pagina.screenshot({ path: join(CAPTURAS!, `galeria-${nombre}.png`) });
    await abrir(`?tema=${id}`, 1100, 760);
    await pagina.getByRole('button', { name: 'Abrir diálogo' }).click();
    await pagina.getByRole('button', { name: 'Más opciones' }).click();
    await pagina.getByRole('menu').waitFor();
    await pagina.waitForTimeout(400);
    await pagina.screenshot({ path: join(CAPTURAS!, `dialogo-${nombre}.png`) });
  });
});

describe('reduced motion', () => {
  it('collapses the animations when the system asks for it', async () => {
    const contexto = await navegador.newContext({ reducedMotion: 'reduce' });
    try {
      const p = await contexto.newPage();
      await p.goto(DIRECCION);
      await p.getByRole('heading', { name: 'Galería de estilos' }).waitFor();
      const duracion = await p.evaluate(
        () => getComputedStyle(document.querySelector('.vq-girando')!).animationDuration,
      );
      expect(parseFloat(duracion)).toBeLessThan(0.001);
      // Dialogs still open and close.
      await p.getByRole('button', { name: 'Abrir diálogo' }).click();
      await p.getByRole('dialog').waitFor();
      await p.keyboard.press('Escape');
      await p.getByRole('dialog').waitFor({ state: 'detached' });
    } finally {
      await contexto.close();
    }
  });
});
