// What one person does to a message while another watches, in real browsers against the local
// backend: edit, pin and unpin, delete; forwarding to three conversations when one of them fails and
// the button is pressed again; finding a word said in a voice note and jumping to it.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { anaYCarla, compositor, crearGrupo, entrada, rest } from './app';
import { conFallo, controlPrueba } from '../controlPrueba';

const CARLA = '5a000000-0000-4000-8000-000000000003';

const par = anaYCarla();
let ana: Page;
let carla: Page;
beforeAll(() => ({ ana, carla } = par));

const fila = (p: Page, texto: string) => p.locator('.conversation [id^="message-"]', { hasText: texto });

async function delMenu(p: Page, texto: string, opcion: string): Promise<void> {
  const f = fila(p, texto);
  await f.hover();
  await f.getByRole('button', { name: 'Acciones' }).click();
  await p.getByRole('menuitem', { name: opcion, exact: true }).click();
}

async function escribir(p: Page, texto: string): Promise<void> {
  await compositor(p).fill(texto);
  await compositor(p).press('Enter');
  await fila(p, texto).waitFor();
}

const copias = async (hilo: string, texto: string) =>
  (
    (await rest(
      `chat_messages?select=id&thread_id=eq.${hilo}&content=eq.${encodeURIComponent(texto)}`,
    )) as unknown[]
  ).length;

describe('message actions between two people', () => {
  it('an edit, a pin and a deletion by Ana reach Carla', async () => {
    const nombre = `Acciones ${Date.now()}`;
    await crearGrupo(ana, nombre);
    await escribir(ana, 'Primera versión');
    await entrada(carla, nombre).click();
    await fila(carla, 'Primera versión').waitFor();

    await delMenu(ana, 'Primera versión', 'Editar');
    const edicion = ana.getByRole('dialog', { name: 'Editar mensaje' });
    await edicion.getByRole('textbox').fill('Segunda versión');
    await edicion.getByRole('button', { name: 'Guardar' }).click();
    await edicion.waitFor({ state: 'detached' });
    await fila(carla, 'Segunda versión').locator('.bubble__editado', { hasText: 'Editado' }).waitFor();
    // The old text goes (the row is drawn again with the new one; no copy of it stays).
    await expect.poll(() => fila(carla, 'Primera versión').count()).toBe(0);

    // Pins are read when a conversation loads: Carla sees it once she comes back to it.
    await delMenu(ana, 'Segunda versión', 'Fijar');
    await ana.locator('.pinned__mensaje', { hasText: 'Segunda versión' }).waitFor();
    await entrada(carla, 'Ana Torres').click();
    await entrada(carla, nombre).click();
    await carla.locator('.pinned__mensaje', { hasText: 'Segunda versión' }).waitFor();

    await ana.locator('.pinned__quitar').click();
    await ana.locator('.conversation .pinned').waitFor({ state: 'detached' });
    expect(
      await rest(`chat_pinned_messages?select=message_id&thread_id=eq.${await hiloDe(ana, nombre)}`),
    ).toEqual([]);

    await delMenu(ana, 'Segunda versión', 'Eliminar');
    await ana.getByRole('button', { name: 'Confirmar' }).click();
    await fila(ana, 'Segunda versión').waitFor({ state: 'detached' });
    await fila(carla, 'Segunda versión').waitFor({ state: 'detached' });
  });

  it('forwards once to each of three conversations when the second fails and the button is pressed again', async () => {
    const sello = Date.now();
    const destinos = [`Destino A ${sello}`, `Destino B ${sello}`, `Destino C ${sello}`];
    const hilos: string[] = [];
    for (const d of destinos) hilos.push(await crearGrupo(ana, d));
    const origen = `Origen ${sello}`;
    await crearGrupo(ana, origen);
    const texto = `Para reenviar ${sello}`;
    await escribir(ana, texto);

    await delMenu(ana, texto, 'Reenviar');
    const dialogo = ana.getByRole('dialog', { name: 'Reenviar' });
    for (const d of destinos) await dialogo.getByRole('checkbox', { name: d }).check();
    // The first copy goes through untouched, the second is refused by the gateway.
    await controlPrueba('POST', 'faults', {
      path: '/rest/v1/chat_messages',
      method: 'POST',
      count: 1,
      action: 'delay',
      delay_ms: 0,
    });
    await conFallo(
      { path: '/rest/v1/chat_messages', method: 'POST', count: 1, action: 'status', status: 500 },
      async () => {
        await dialogo.getByRole('button', { name: 'Reenviar ahora' }).click();
        await ana.locator('.toast', { hasText: 'Algo salió mal' }).waitFor();
      },
    );
    expect(await Promise.all(hilos.map((h) => copias(h, texto)))).toEqual([1, 0, 0]);

    await dialogo.getByRole('button', { name: 'Reenviar ahora' }).click();
    await dialogo.waitFor({ state: 'detached' });
    expect(await Promise.all(hilos.map((h) => copias(h, texto)))).toEqual([1, 1, 1]);
    await entrada(carla, destinos[1]!).click();
    await fila(carla, texto).locator('text=Reenviado').waitFor();
  });

  it('finds a word said in a voice note and jumps to the note', async () => {
    const nombre = `Notas ${Date.now()}`;
    const hilo = await crearGrupo(ana, nombre);
    const [nota] = (await rest('chat_messages', {
      method: 'POST',
      body: JSON.stringify({
        thread_id: hilo,
        sender_id: CARLA,
        sender_name: 'Carla Ruiz',
        message_type: 'text',
        content: 'Te dejo un audio',
        metadata: {
          voice_note: true,
          transcript: 'Mañana llevamos los planos del galpón a la obra',
          transcript_lang: 'es',
        },
      }),
    })) as { id: string }[];
    await escribir(ana, 'Otro tema');
    // From another conversation, through the keyboard shortcut.
    await entrada(ana, 'Carla Ruiz').click();
    await ana.keyboard.press('Control+f');
    const busqueda = ana.getByRole('dialog', { name: 'Buscar mensajes' });
    await busqueda.getByText('Buscar en todos mis chats').click();
    await busqueda.getByRole('searchbox', { name: 'Buscar mensajes' }).fill('galpón');
    await busqueda.getByRole('button', { name: 'Buscar', exact: true }).click();
    const resultado = busqueda.getByRole('listitem').filter({ hasText: nombre });
    await expect.poll(() => resultado.locator('mark').textContent()).toBe('galpón');
    await resultado.click();
    await ana.locator('.conversation h2', { hasText: nombre }).waitFor();
    await ana.locator(`[id="message-${nota!.id}"] .vq-resaltado`).waitFor();
  });
});

async function hiloDe(p: Page, nombre: string): Promise<string> {
  const id = await entrada(p, nombre).getAttribute('data-hilo');
  if (!id) throw new Error(`no list entry for ${nombre}`);
  return id;
}
