// Files between two people in real browsers against the local backend: Ana attaches a picture and a
// PDF through the composer's file input and Carla sees the preview and the file; an upload the
// platform refuses leaves Ana a failure group whose retry ends in exactly one completed message.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { anaYCarla, crearGrupo, entrada, rest } from './app';
import { conFallo } from '../controlPrueba';

const par = anaYCarla();
let ana: Page;
let carla: Page;
beforeAll(() => ({ ana, carla } = par));

interface Fila {
  id: string;
  metadata: { file_name?: string; uploading?: boolean; reference_id?: string | null } | null;
}

/** The thread's messages through REST with the service key (checking only). */
const mensajesDe = async (hilo: string) =>
  (await rest(`chat_messages?select=id,metadata&thread_id=eq.${hilo}`)) as Fila[];

/** A real PNG drawn by the browser itself (small enough to be sent as it is). */
async function png(p: Page): Promise<Buffer> {
  const datos = await p.evaluate(() => {
    const lienzo = document.createElement('canvas');
    lienzo.width = 320;
    lienzo.height = 200;
    const ctx = lienzo.getContext('2d')!;
    ctx.fillStyle = '#0f766e';
    ctx.fillRect(0, 0, 320, 200);
    ctx.fillStyle = '#fde047';
    ctx.fillRect(40, 40, 120, 80);
    return lienzo.toDataURL('image/png');
  });
  return Buffer.from(datos.slice(datos.indexOf(',') + 1), 'base64');
}

const pdf = (texto: string) =>
  Buffer.from(`%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\n% ${texto}\ntrailer<</Root 1 0 R>>\n%%EOF\n`);

function adjuntar(p: Page, archivos: Array<{ name: string; mimeType: string; buffer: Buffer }>) {
  return p.locator('.conversation input[data-prueba="adjuntar-archivo"]').setInputFiles(archivos);
}

describe('attachments between two people', () => {
  let hilo: string;
  const nombre = `Adjuntos ${Date.now()}`;

  it('a picture and a PDF attached by Ana reach Carla with a preview and a file button', async () => {
    hilo = await crearGrupo(ana, nombre);
    await adjuntar(ana, [
      { name: 'plano.png', mimeType: 'image/png', buffer: await png(ana) },
      { name: 'informe.pdf', mimeType: 'application/pdf', buffer: pdf('informe') },
    ]);
    await ana
      .locator('.conversation .attachment__archivo:not([disabled])', { hasText: 'informe.pdf' })
      .waitFor();

    await entrada(carla, nombre).click();
    const vista = carla.locator('.conversation .attachment__imagen img[alt="plano.png"]');
    await vista.waitFor();
    // The preview is the stored picture itself, decoded by the browser.
    await expect
      .poll(() => vista.evaluate((img: HTMLImageElement) => (img.complete ? img.naturalWidth : 0)))
      .toBe(320);
    const archivo = carla.locator('.conversation .attachment__archivo', { hasText: 'informe.pdf' });
    await archivo.waitFor();
    expect(await archivo.isDisabled()).toBe(false);

    const filas = await mensajesDe(hilo);
    for (const nombreArchivo of ['plano.png', 'informe.pdf']) {
      const suyas = filas.filter((f) => f.metadata?.file_name === nombreArchivo);
      expect(suyas).toHaveLength(1);
      expect(suyas[0]!.metadata).toMatchObject({ uploading: false, reference_id: expect.any(String) });
    }
  });

  it('a refused upload shows the failure group, and its retry stores exactly one completed message', async () => {
    const grupo = ana.getByRole('group', { name: 'No se pudo adjuntar este archivo.' });
    // The platform refuses the file and the placeholder cannot be taken back: it stays as a failure.
    await conFallo(
      { path: '/platform/storage/families/chat_message/', method: 'POST', action: 'status', status: 500 },
      () =>
        conFallo(
          { path: '/rest/v1/chat_messages', method: 'DELETE', action: 'status', status: 503 },
          async () => {
            await adjuntar(ana, [{ name: 'acta.pdf', mimeType: 'application/pdf', buffer: pdf('acta') }]);
            await grupo.filter({ hasText: 'acta.pdf' }).waitFor();
          },
        ),
    );
    const antes = (await mensajesDe(hilo)).filter((f) => f.metadata?.file_name === 'acta.pdf');
    expect(antes).toHaveLength(1);
    expect(antes[0]!.metadata?.uploading).toBe(true);

    await grupo.filter({ hasText: 'acta.pdf' }).getByRole('button', { name: 'Reintentar' }).click();
    await grupo.waitFor({ state: 'detached' });
    await ana
      .locator('.conversation .attachment__archivo:not([disabled])', { hasText: 'acta.pdf' })
      .waitFor();
    await carla.locator('.conversation .attachment__archivo', { hasText: 'acta.pdf' }).waitFor();

    const despues = (await mensajesDe(hilo)).filter((f) => f.metadata?.file_name === 'acta.pdf');
    expect(despues).toHaveLength(1);
    expect(despues[0]!.id).toBe(antes[0]!.id);
    expect(despues[0]!.metadata).toMatchObject({ uploading: false, reference_id: expect.any(String) });
  });
});
