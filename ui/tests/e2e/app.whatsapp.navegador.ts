// A WhatsApp group linked to a conversation, in real browsers against the local backend and its
// simulated bridge: Ana links the group from the edit group dialog, a message written in WhatsApp
// reaches Ana and Carla with its mark, and what Ana sends out shows its result, a failed send
// its retry.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { anaYCarla, compositor, crearGrupo, entrada, rest } from './app';
import { conFallo, controlPrueba } from '../controlPrueba';

const par = anaYCarla();
let ana: Page;
let carla: Page;
beforeAll(() => ({ ana, carla } = par));

const fila = (p: Page, texto: string) => p.locator('.conversation [id^="message-"]', { hasText: texto });

describe('a WhatsApp group linked to a conversation', () => {
  it('is linked by Ana, brings messages in for both, and shows what Ana sends out', async () => {
    const nombre = `WhatsApp ${Date.now()}`;
    const hilo = await crearGrupo(ana, nombre);

    await ana.getByRole('button', { name: 'Editar grupo' }).click();
    const dialogo = ana.getByRole('dialog', { name: 'Editar grupo' });
    await dialogo.getByText('Sin ligar').waitFor();
    await dialogo.getByRole('button', { name: 'Ligar un grupo de WhatsApp' }).click();
    await dialogo.getByLabel('Elegí un grupo').selectOption({ label: 'Obra Hotel Miramar' });
    await dialogo.getByRole('button', { name: 'Ligar un grupo de WhatsApp' }).click();
    const confirmar = dialogo.getByRole('group', { name: 'Ligar un grupo de WhatsApp' });
    await confirmar.getByText('Este grupo quedó conectado con Velmo Quira', { exact: false }).waitFor();
    await confirmar.getByRole('button', { name: 'Confirmar' }).click();
    await dialogo.getByText('Conectado a WhatsApp').waitFor();
    await dialogo.getByText('Obra Hotel Miramar').waitFor();
    await ana.keyboard.press('Escape');
    await dialogo.waitFor({ state: 'detached' });
    await entrada(ana, nombre).locator('.wa-mark').waitFor();
    await entrada(carla, nombre).locator('.wa-mark').waitFor();

    // Somebody in the WhatsApp group writes; the bridge posts it as that person.
    const [enlace] = (await rest(`chat_whatsapp_links?select=id&thread_id=eq.${hilo}`)) as { id: string }[];
    const [persona] = (await rest('chat_whatsapp_people', {
      method: 'POST',
      body: JSON.stringify({ link_id: enlace!.id, display_name: '<b>Marta</b>\u0007 Cliente' }),
    })) as { id: string }[];
    await entrada(carla, nombre).click();
    const posted = await controlPrueba('POST', 'whatsapp/inbound', {
      thread_id: hilo,
      person_id: persona!.id,
      content: 'Hola desde la obra',
    });
    expect(posted.status).toBe(201);
    for (const p of [ana, carla]) {
      const autor = fila(p, 'Hola desde la obra').locator('.bubble__autor');
      await autor.locator('.wa-mark', { hasText: 'WhatsApp' }).waitFor();
      expect(await autor.textContent()).toBe('<b>Marta</b>\u0007 Cliente WhatsApp');
      expect(await autor.locator('b').count()).toBe(0);
    }

    // Ana tells who that person is: Carla, from her other number.
    const mensaje = fila(ana, 'Hola desde la obra');
    await mensaje.getByRole('button', { name: 'Reconocer persona' }).click();
    await mensaje.getByLabel('Persona de Velmo').selectOption({ label: 'Carla Ruiz' });
    await mensaje.getByRole('button', { name: 'Guardar' }).click();
    await mensaje.locator('.bubble__autor', { hasText: 'Carla Ruiz' }).waitFor();
    expect(await mensaje.getByRole('button', { name: 'Reconocer persona' }).count()).toBe(0);

    // Ana sends a text with the switch on: it goes out too, and the switch is off afterwards.
    const interruptor = ana.getByRole('button', { name: 'También a WhatsApp' });
    await interruptor.click();
    expect(await interruptor.getAttribute('aria-pressed')).toBe('true');
    await compositor(ana).fill('Mañana llegan los materiales');
    await compositor(ana).press('Enter');
    await fila(ana, 'Mañana llegan los materiales')
      .locator('.wa-result', { hasText: 'Enviado a WhatsApp' })
      .waitFor();
    expect(await interruptor.getAttribute('aria-pressed')).toBe('false');

    // A send the service fails shows the failure; the retry sends it with the same key, once.
    const texto = 'Confirmen el horario';
    await conFallo({ path: '/assistant/chat/whatsapp/send', action: 'status', status: 500 }, async () => {
      await interruptor.click();
      await compositor(ana).fill(texto);
      await compositor(ana).press('Enter');
      await fila(ana, texto).locator('.wa-result--falla', { hasText: 'No se pudo completar' }).waitFor();
    });
    await fila(ana, texto).getByRole('button', { name: 'Reintentar' }).click();
    await fila(ana, texto).locator('.wa-result', { hasText: 'Enviado a WhatsApp' }).waitFor();
    expect(await fila(ana, texto).locator('.wa-result--falla').count()).toBe(0);
    const [guardado] = (await rest(
      `chat_messages?select=metadata&thread_id=eq.${hilo}&content=eq.${encodeURIComponent(texto)}`,
    )) as { metadata: { whatsapp_sent?: boolean } }[];
    expect(guardado!.metadata.whatsapp_sent).toBe(true);
  });
});
