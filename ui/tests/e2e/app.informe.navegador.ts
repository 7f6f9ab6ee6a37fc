// The task report in a real browser against the local backend: a project of 40 tasks (one with a
// 5,000-character description, one whose name and description are markup, emoji and right-to-left
// text) exported as a PDF download, read back with poppler; and the dialog's refusals.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { controlPrueba } from '../controlPrueba';
import { sql } from '../data/fixtures';
import { abrirNavegador, entrar, esperarPrincipal, persona } from './app';

const EMPRESA = '0a000000-0000-4000-8000-000000000001';
const ANA = '5a000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';
const PROYECTO = 'f1000000-0000-4000-8000-0000000000e1';
const HILO = 'd0000000-0000-4000-8000-0000000000e1';
const VACIO = 'd0000000-0000-4000-8000-0000000000e2';
const PROYECTO_VACIO = 'f1000000-0000-4000-8000-0000000000e2';

// Numbered words, so that a lost or repeated stretch shows.
const palabras = Array.from({ length: 833 }, (_, i) => `w${String(i).padStart(4, '0')}`);
const LARGA = palabras.join(' ') + ' fin.';
const HOSTIL = '<img src=x onerror="window.__inyectado=1"><b>negrita</b> 👩‍💻🎉 שלום עולם مرحبا';
// 20,000 characters, cut between whole characters.
const HOSTIL_LARGA = Array.from(`${HOSTIL}\n${'אב👍<i>x</i> '.repeat(1700)}`)
  .slice(0, 20_000)
  .join('');

const lit = (s: string) => `'${s.replaceAll("'", "''")}'`;

function sembrar() {
  const tareas = Array.from({ length: 40 }, (_, i) => {
    const n = String(i + 1).padStart(2, '0');
    const nombre = i === 1 ? HOSTIL : `Tarea ${n} del informe`;
    const descripcion = i === 0 ? LARGA : i === 1 ? HOSTIL_LARGA : `Descripción ${n}`;
    const inicio = i % 5 === 0 ? 'null' : `'2026-12-${String((i % 20) + 1).padStart(2, '0')}'`;
    return `('b1000000-0000-4000-8000-0000000001${n}', ${lit(nombre)}, ${lit(descripcion)}, ${inicio},
      now() - interval '${40 - i} minutes', ${i % 3 === 0 ? `'${CARLA}'` : 'null'})`;
  });
  sql(`
    insert into public.app_projects (id, institution_id, user_id, name, active) values
      ('${PROYECTO}', '${EMPRESA}', '${ANA}', 'Informe Ensayo', true),
      ('${PROYECTO_VACIO}', '${EMPRESA}', '${ANA}', 'Proyecto Sin Tareas', true);
    insert into public.chat_threads (id, institution_id, context_type, context_id, name, project_id, created_by) values
      ('${HILO}', '${EMPRESA}', 'project', '${PROYECTO}', 'Informe Ensayo', '${PROYECTO}', '${ANA}'),
      ('${VACIO}', '${EMPRESA}', 'project', '${PROYECTO_VACIO}', 'Proyecto Sin Tareas', '${PROYECTO_VACIO}', '${ANA}');
    insert into public.chat_thread_members (thread_id, user_id) values ('${HILO}', '${ANA}'), ('${VACIO}', '${ANA}');
    insert into public.app_tasks (id, name, description, start_date, created_at, user_responsability_id,
                                  institution_id, user_id, project_id, thread_id, source_type, deadline)
    select v.id::uuid, v.name, v.descr, v.inicio::date, v.creada, v.resp::uuid,
           '${EMPRESA}', '${ANA}', '${PROYECTO}', '${HILO}', 'chat', v.inicio::date + 3
      from (values ${tareas.join(',\n')}) as v (id, name, descr, inicio, creada, resp);
  `);
}

let navegador: Browser;
let ana: Page;
let carpeta: string;

beforeAll(async () => {
  sembrar();
  carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-informe-'));
  navegador = await abrirNavegador();
  ana = (await persona(navegador)).pagina;
  await entrar(ana, 'ana@velmo.test');
  await esperarPrincipal(ana);
});
afterAll(async () => {
  await navegador?.close();
  rmSync(carpeta, { recursive: true, force: true });
  await controlPrueba('POST', 'reset');
});

async function abrirDialogo(p: Page, hilo: string) {
  await p.locator(`[data-hilo="${hilo}"]`).click();
  await p.locator('.conversation').getByRole('button', { name: 'Exportar PDF' }).click();
  const d = p.getByRole('dialog', { name: 'Reporte del Gantt' });
  await d.waitFor();
  return d;
}

/**
 * Records the text of every report page as it leaves the document (after it was captured, alone or
 * with the others of its capture), block by block, without the page's header. A page with nothing but
 * its header is not one of the report's: the PDF's page count shows whether one was captured.
 */
async function registrarPaginas(p: Page) {
  await p.evaluate(() => {
    const w = window as unknown as { __paginas: string[] };
    w.__paginas = [];
    const esPagina = (n: Element): n is HTMLElement =>
      n instanceof HTMLElement && n.style.height === '1414px' && n.childElementCount > 1;
    new MutationObserver((cambios) => {
      for (const c of cambios) {
        for (const n of c.removedNodes) {
          if (!(n instanceof HTMLElement) || n.parentElement !== null) continue;
          for (const pagina of [n, ...n.children].filter(esPagina)) {
            w.__paginas.push(
              [...pagina.children]
                .slice(1)
                .map((b) => b.textContent ?? '')
                .join('\n'),
            );
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

function pdf(ruta: string) {
  const info = execFileSync('pdfinfo', [ruta], { encoding: 'utf8' });
  const imagenes = execFileSync('pdfimages', ['-list', ruta], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .slice(2)
    .map((l) => l.trim().split(/\s+/));
  return {
    paginas: Number(/^Pages:\s+(\d+)$/m.exec(info)?.[1]),
    tamano: /^Page size:\s+(.*)$/m.exec(info)?.[1],
    imagenes,
  };
}

/** For each page of the PDF, in order, whether it shows the chart's bars (steelblue, 70 130 180). */
function paginasConBarras(ruta: string): boolean[] {
  const dir = mkdtempSync(path.join(carpeta, 'ppm-'));
  execFileSync('pdftoppm', ['-r', '24', ruta, path.join(dir, 'p')]);
  return readdirSync(dir)
    .sort()
    .map((f) => {
      // Binary PPM: "P6", width, height, maximum value, then RGB bytes.
      const ppm = readFileSync(path.join(dir, f));
      const m = /^P6\s+\d+\s+\d+\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
      const rgb = ppm.subarray(m![0].length);
      let azules = 0;
      for (let i = 0; i + 2 < rgb.length; i += 3) {
        const d = Math.abs(rgb[i]! - 70) + Math.abs(rgb[i + 1]! - 130) + Math.abs(rgb[i + 2]! - 180);
        if (d < 40) azules += 1;
      }
      // A row of bars gives dozens of such pixels; no text or emoji here comes near.
      return azules > 20;
    });
}

describe('the task report', () => {
  it('refuses what cannot be exported', async () => {
    const d = await abrirDialogo(ana, HILO);
    const exportar = d.getByRole('button', { name: 'Exportar PDF' });
    expect(await exportar.isEnabled()).toBe(true);

    await d.getByLabel('Tipo de reporte').selectOption('planned');
    await d.getByLabel('Desde').fill('2026-12-20');
    await d.getByLabel('Hasta').fill('2026-12-10');
    expect(await exportar.isDisabled()).toBe(true);
    await d.getByLabel('Hasta').fill('2026-12-31');
    expect(await exportar.isEnabled()).toBe(true);

    for (const casilla of await d.getByRole('checkbox').all()) await casilla.uncheck();
    expect(await exportar.isDisabled()).toBe(true);
    await d.getByLabel('Responsable').check();
    expect(await exportar.isEnabled()).toBe(true);
    await d.getByRole('button', { name: 'Cerrar' }).last().click();
    await d.waitFor({ state: 'detached' });
  });

  it('a project without tasks says so and makes no file', async () => {
    let descargas = 0;
    ana.on('download', () => (descargas += 1));
    const d = await abrirDialogo(ana, VACIO);
    await d.getByRole('button', { name: 'Exportar PDF' }).click();
    await d.getByRole('alert').filter({ hasText: 'No hay tareas para esta selección.' }).waitFor();
    expect(descargas).toBe(0);
    await d.getByRole('button', { name: 'Cerrar' }).last().click();
    await d.waitFor({ state: 'detached' });
  });

  it('exports 40 tasks as A4 page images; long texts go on over pages whole, as text', async () => {
    const d = await abrirDialogo(ana, HILO);
    await registrarPaginas(ana);
    const [descarga] = await Promise.all([
      ana.waitForEvent('download', { timeout: 280_000 }),
      d.getByRole('button', { name: 'Exportar PDF' }).click(),
    ]);
    expect(descarga.suggestedFilename()).toBe('Velmo-Quira.pdf');
    const ruta = path.join(carpeta, 'informe.pdf');
    await descarga.saveAs(ruta);
    // Outside the host the dialog closes once the download started.
    await d.waitFor({ state: 'detached' });

    const paginas = await ana.evaluate(() => (window as unknown as { __paginas: string[] }).__paginas);
    const leido = pdf(ruta);
    expect(leido.tamano).toMatch(/^595\.2\d x 841\.8\d pts \(A4\)/);
    expect(leido.paginas).toBe(paginas.length);
    // One JPEG per page, drawn at 1.5 times the 1000 × 1414 page.
    expect(leido.imagenes).toHaveLength(leido.paginas);
    for (const img of leido.imagenes) expect([img[3], img[4], img[8]]).toEqual(['1500', '2121', 'jpeg']);

    // The chart has a row per task and ends its page; the details start on a fresh one.
    const grafico = paginas.findIndex((p) => p.includes('Gráfico Gantt'));
    expect(grafico).toBe(0);
    const detalles = paginas.findIndex((p) => p.includes('Tarea 01 del informe\nCódigo'));
    expect(detalles).toBeGreaterThan(grafico);
    // The images are in the pages' order (several pages are drawn at once): the chart's come first.
    expect(paginasConBarras(ruta)).toEqual(paginas.map((_, i) => i < detalles));
    for (let i = 1; i <= 40; i++) {
      if (i === 2) continue;
      const nombre = `Tarea ${String(i).padStart(2, '0')} del informe`;
      expect(
        paginas.slice(0, detalles).some((p) => p.includes(nombre)),
        nombre,
      ).toBe(true);
    }

    // The 5,000-character description comes out whole, its end on a later page than its start: a block
    // carried over ends one page and starts the next, so the pages joined give it back as it was.
    const texto = paginas.join('');
    expect(texto).toContain(LARGA);
    const primera = paginas.findIndex((p) => p.includes(palabras[0]!));
    const ultima = paginas.findIndex((p) => p.includes('fin.'));
    expect(ultima).toBeGreaterThan(primera);

    // Markup in a task stays text: it is printed, never run.
    expect(texto).toContain('<img src=x onerror="window.__inyectado=1"><b>negrita</b>');
    expect(texto).toContain('שלום עולם');
    expect(await ana.evaluate(() => 'inyectado' in window || '__inyectado' in window)).toBe(false);
    expect(texto).toContain(HOSTIL_LARGA);
    // The holder of the pages is gone.
    expect(await ana.locator('body > [aria-hidden="true"][style*="-12000px"]').count()).toBe(0);
  }, 300_000);
});
