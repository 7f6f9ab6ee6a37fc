// Two people side by side in real browsers against the local backend: a group is made, renamed,
// written in, read, marked unread, archived and reopened; older pages keep the reader's place; a text
// written while the backend is out of reach waits in the outbox and is stored exactly once.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { anaYCarla, compositor, crearGrupo, entrada, rest } from './app';
import { conFallo } from '../controlPrueba';

const ANA = '5a000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';

const par = anaYCarla();
let ana: Page;
let carla: Page;
beforeAll(() => ({ ana, carla } = par));

async function accion(p: Page, texto: string) {
  await p.locator('.chat-cabecera').getByRole('button', { name: 'Acciones' }).click();
  await p.getByRole('menuitem', { name: texto }).click();
}

describe('two people chatting', () => {
  it('create, rename, write, read, mark unread, archive and reopen', async () => {
    const nombre = `Grupo prueba ${Date.now()}`;
    await crearGrupo(ana, nombre);
    await entrada(carla, nombre).waitFor();

    const nuevo = `${nombre} bis`;
    await ana.locator('.chat-cabecera').getByRole('button', { name: 'Editar grupo' }).click();
    const dialogo = ana.getByRole('dialog', { name: 'Editar grupo' });
    await dialogo.locator('[data-campo="nombre-grupo"]').fill(nuevo);
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await dialogo.waitFor({ state: 'detached' });
    await entrada(carla, nuevo).waitFor();

    await compositor(ana).fill('Hola Carla, ¿lo ves?');
    await compositor(ana).press('Enter');
    await expect.poll(() => compositor(ana).inputValue()).toBe('');
    await entrada(carla, nuevo).locator('.badge').waitFor();
    await entrada(carla, nuevo).click();
    await carla.locator('.conversation').getByText('Hola Carla, ¿lo ves?').waitFor();
    await ana.locator('.conversation .visto').first().waitFor();

    // Typing shows on the other side and goes away by itself.
    await compositor(carla).pressSequentially('escrib');
    const escribiendo = ana.locator('.typing', { hasText: 'Carla Ruiz' });
    await escribiendo.waitFor();
    await escribiendo.waitFor({ state: 'detached', timeout: 8000 });
    expect(await carla.locator('.typing').count()).toBe(0);

    await accion(ana, 'Marcar como no leído');
    await ana.locator('.welcome').waitFor();
    await expect.poll(() => entrada(ana, nuevo).locator('.badge').textContent()).toBe('1');

    await entrada(ana, nuevo).click();
    await accion(ana, 'Eliminar proyecto');
    await ana.getByRole('button', { name: 'Confirmar' }).click();
    await entrada(ana, nuevo).waitFor({ state: 'detached' });
    await ana.getByText('Mostrar archivados').click();
    await entrada(ana, nuevo).locator('.etiqueta-chica--archivo').waitFor();
    await entrada(ana, nuevo).click();
    await accion(ana, 'Reabrir');
    await entrada(ana, nuevo).locator('.etiqueta-chica--archivo').waitFor({ state: 'detached' });
  });

  it('opens a conversation into its composer, and "Responder" leaves the focus there', async () => {
    const nombre = `Foco ${Date.now()}`;
    await crearGrupo(ana, nombre);
    await compositor(ana).fill('Para responder');
    await compositor(ana).press('Enter');
    await entrada(carla, nombre).click();
    const enCompositor = (p: Page) =>
      p.evaluate(() => document.activeElement?.matches('.conversation .composer textarea') ?? false);
    await expect.poll(() => enCompositor(carla)).toBe(true);

    const fila = carla.locator('.conversation [id^="message-"]', { hasText: 'Para responder' });
    await fila.hover();
    await fila.getByRole('button', { name: 'Acciones' }).click();
    await carla.getByRole('menuitem', { name: 'Responder' }).click();
    await carla.locator('.conversation .reply').waitFor();
    await expect.poll(() => enCompositor(carla)).toBe(true);
  });

  it('keeps the unread badge while the conversation cannot be loaded, and clears it once read', async () => {
    const nombre = `Insignia ${Date.now()}`;
    await crearGrupo(ana, nombre);
    await compositor(ana).fill('¿Llegó?');
    await compositor(ana).press('Enter');
    const insignia = entrada(carla, nombre).locator('.badge');
    // Both the group's creation notice and the text count; they may arrive one after the other.
    await expect.poll(() => insignia.textContent(), { timeout: 30_000 }).toBe('2');
    await conFallo({ path: '/rest/v1/chat_messages', method: 'GET', action: 'drop' }, async () => {
      // The banner is no witness here: the list's own reloads succeed and take it away again.
      const fallida = carla.waitForEvent('requestfailed', (r) => r.url().includes('/rest/v1/chat_messages'));
      await entrada(carla, nombre).click();
      await fallida;
      expect(await insignia.textContent()).toBe('2');
    });
    await accion(carla, 'Marcar como no leído');
    await carla.locator('.welcome').waitFor();
    await entrada(carla, nombre).click();
    await carla.locator('.conversation').getByText('¿Llegó?').waitFor();
    await insignia.waitFor({ state: 'detached' });
  });

  it('keeps a text queued offline when the archived switch is toggled, and sends it once back online', async () => {
    await crearGrupo(ana, `Archivados ${Date.now()}`);
    const texto = `En cola ${Date.now()}`;
    await conFallo({ path: '/rest/v1/', action: 'drop' }, async () => {
      await compositor(ana).fill(texto);
      await compositor(ana).press('Enter');
      await ana.locator('.conversation .bubble', { hasText: texto }).waitFor();
      await ana.getByText('Mostrar archivados').click();
      await ana.getByText('Mostrar archivados').click();
      await ana.locator('.offline-banner').waitFor();
    });
    await ana.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect
      .poll(
        async () =>
          ((await rest(`chat_messages?select=id&content=eq.${encodeURIComponent(texto)}`)) as unknown[])
            .length,
        { timeout: 30_000 },
      )
      .toBe(1);
  });

  it('reads the list again by itself once the backend answers after a failed read', async () => {
    await conFallo({ path: '/rest/v1/', action: 'drop' }, async () => {
      await carla.getByText('Mostrar archivados').click();
      await carla.locator('.offline-banner').waitFor();
    });
    // Nothing else happens meanwhile: no change for the feeds to tell of, no "online" event.
    await carla.locator('.offline-banner').waitFor({ state: 'detached', timeout: 25_000 });
    await carla.getByText('Mostrar archivados').click();
  });

  it('sends a text written while the backend is out of reach exactly once', async () => {
    await crearGrupo(ana, `Sin red ${Date.now()}`);
    const texto = `Escrito sin red ${Date.now()}`;
    await conFallo({ path: '/rest/v1/', action: 'drop' }, async () => {
      await compositor(ana).fill(texto);
      await compositor(ana).press('Enter');
      await ana.locator('.conversation .bubble', { hasText: texto }).waitFor();
      await ana.locator('.offline-banner').waitFor();
    });
    await ana.evaluate(() => window.dispatchEvent(new Event('online')));
    await ana.locator('.offline-banner').waitFor({ state: 'detached', timeout: 30_000 });
    await ana.evaluate(() => window.dispatchEvent(new Event('online')));
    const filas = (await rest(
      `chat_messages?select=id&content=eq.${encodeURIComponent(texto)}`,
    )) as unknown[];
    expect(filas).toHaveLength(1);
  });

  // Last: its 200 messages, written at once, keep the change feed busy for several seconds after (each
  // is told to both people), which would hold back what the tests after it wait for.
  it('keeps the reader in place while older pages come in', async () => {
    const id = await crearGrupo(ana, `Historial ${Date.now()}`);
    const inicio = Date.parse('2026-11-01T08:00:00Z');
    await rest('chat_messages', {
      method: 'POST',
      body: JSON.stringify(
        Array.from({ length: 200 }, (_, i) => ({
          thread_id: id,
          sender_id: i % 2 ? ANA : CARLA,
          sender_name: i % 2 ? 'Ana Torres' : 'Carla Ruiz',
          message_type: 'text',
          content: `Mensaje número ${i + 1}`,
          created_at: new Date(inicio + i * 60_000).toISOString(),
        })),
      ),
    });
    // The first message is pinned: the pinned bar jumps to it from the bottom at the end.
    const [primero] = (await rest(
      `chat_messages?select=id&thread_id=eq.${id}&content=eq.${encodeURIComponent('Mensaje número 1')}`,
    )) as { id: string }[];
    await rest('chat_pinned_messages', {
      method: 'POST',
      body: JSON.stringify({ thread_id: id, message_id: primero!.id, pinned_by: ANA }),
    });
    // Its messages are older than the other chats': the search brings its entry into the drawn part.
    await carla.getByLabel('Buscar chats').fill('Historial');
    await entrada(carla, 'Historial').first().click();
    await carla.getByLabel('Buscar chats').fill('');
    const lista = carla.locator('.conversation [data-mensajes]');
    const filas = carla.locator('.conversation [id^="message-"]');
    await carla.getByText('Mensaje número 200').waitFor();
    expect(await lista.getByText('Mensaje número 1', { exact: true }).count()).toBe(0);
    // Only the rows near the visible part are in the page.
    expect(await filas.count()).toBeLessThan(50);

    // Scroll to the top until the first message is there; each page keeps the row in view where it was.
    for (let vuelta = 0; vuelta < 6; vuelta++) {
      if ((await lista.getByText('Mensaje número 1', { exact: true }).count()) > 0) break;
      // The anchor is the first row in view at the top, once the rows drawn there are in the page.
      const ancla = await lista.evaluate(async (el) => {
        el.scrollTop = 0;
        const fotograma = () => new Promise((r) => requestAnimationFrame(r));
        await fotograma();
        await fotograma();
        const arriba = el.getBoundingClientRect().top;
        const fila = Array.from(el.querySelectorAll('[id^="message-"]')).find(
          (f) => f.getBoundingClientRect().bottom > arriba,
        );
        return fila ? { id: fila.id, desde: fila.getBoundingClientRect().top - arriba } : null;
      });
      expect(ancla).not.toBeNull();
      const boton = carla.locator('.conversation').getByRole('button', { name: /anteriores/i });
      if ((await boton.count()) > 0) await boton.first().click();
      await expect
        .poll(async () => carla.locator('.conversation [id^="message-"]').first().getAttribute('id'))
        .not.toBe(ancla!.id);
      // Rows put on top, and measured after, leave it where it was.
      await expect
        .poll(async () => {
          const caja = await carla.locator(`[id="${ancla!.id}"]`).boundingBox({ timeout: 1000 });
          const vista = await lista.boundingBox();
          return caja && vista ? Math.abs(caja.y - vista.y - ancla!.desde) : Infinity;
        })
        .toBeLessThan(2);
    }
    await lista.getByText('Mensaje número 1', { exact: true }).waitFor();
    expect(await filas.count()).toBeLessThan(100);

    // At the bottom the first message is not drawn; the pinned bar brings it into view, highlighted.
    await lista.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await carla.getByText('Mensaje número 200').waitFor();
    await expect.poll(() => lista.getByText('Mensaje número 1', { exact: true }).count()).toBe(0);
    await carla.locator('.pinned__mensaje', { hasText: 'Mensaje número 1' }).click();
    const fijada = carla.locator(`[id="message-${primero!.id}"]`);
    await fijada.locator('.vq-resaltado').waitFor();
    await expect
      .poll(async () => {
        const caja = await fijada.boundingBox();
        const vista = await lista.boundingBox();
        return (
          !!caja && !!vista && caja.y >= vista.y - 5 && caja.y + caja.height <= vista.y + vista.height + 5
        );
      })
      .toBe(true);
  });
});
