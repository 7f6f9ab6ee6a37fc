// A task between two people in real browsers against the local backend: Ana makes it for Carla from
// the composer, Carla finds it in her conversation and in her tasks and finishes it with a note, Ana
// approves it; each side sees the status and the notices change without reloading.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { anaYCarla, entrada, rest } from './app';

const par = anaYCarla();
let ana: Page;
let carla: Page;
beforeAll(() => ({ ana, carla } = par));

const fila = (p: Page, nombre: string) => p.locator('.conversation .tarea', { hasText: nombre });

describe('a task between two people', () => {
  it('is made, found, finished with a note and approved, live on both sides', async () => {
    const nombre = `Revisar planos ${Date.now()}`;
    await entrada(ana, 'Carla Ruiz').click();
    await entrada(carla, 'Ana Torres').click();

    await ana.locator('.conversation').getByRole('button', { name: 'Crear tarea' }).click();
    const dialogo = ana.getByRole('dialog', { name: 'Crear tarea' });
    await dialogo.getByLabel('Nombre de la tarea').fill(nombre);
    await dialogo.getByLabel('Personas').selectOption({ label: 'Carla Ruiz' });
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await dialogo.waitFor({ state: 'detached' });
    await fila(ana, nombre).locator('.estado--pending').waitFor();

    // The platform marks this kind of task as needing the creator's approval.
    await rest(`app_tasks?name=eq.${encodeURIComponent(nombre)}`, {
      method: 'PATCH',
      body: JSON.stringify({ requires_approval: true }),
    });

    // Carla: in her tasks, then in their conversation (a new task writes no message: it shows on opening).
    await carla.locator('.rail').getByRole('button', { name: 'Mis tareas' }).click();
    const mias = carla.getByRole('dialog', { name: 'Mis tareas' });
    await mias.locator('[data-tarea]', { hasText: nombre }).waitFor();
    await mias.getByRole('button', { name: 'Cancelar' }).last().click();
    await mias.waitFor({ state: 'detached' });
    await entrada(carla, 'Equipo Diseño').click();
    await carla.locator('.conversation h2', { hasText: 'Equipo Diseño' }).waitFor();
    await entrada(carla, 'Ana Torres').click();
    await fila(carla, nombre).waitFor();

    await fila(carla, nombre).getByRole('button', { name: 'Terminar' }).click();
    const nota = carla.getByRole('dialog', { name: 'Comentario para terminar' });
    const guardar = nota.getByRole('button', { name: 'Guardar' });
    expect(await guardar.isDisabled()).toBe(true);
    await nota.getByRole('textbox').fill('   ');
    expect(await guardar.isDisabled()).toBe(true);
    await nota.getByRole('textbox').fill('Planos revisados');
    await guardar.click();
    await nota.waitFor({ state: 'detached' });
    await fila(carla, nombre).locator('.estado--waiting_approval').waitFor();

    // Ana sees it waiting for her without reloading, with the notice, and approves it.
    await fila(ana, nombre).locator('.estado--waiting_approval').waitFor();
    await ana
      .locator('.conversation')
      .getByText('envió la tarea a aprobación', { exact: false })
      .first()
      .waitFor();
    await fila(ana, nombre).getByRole('button', { name: 'Aprobar' }).click();
    await fila(ana, nombre).locator('.estado--finalized').waitFor();
    await fila(carla, nombre).locator('.estado--finalized').waitFor();
    await carla
      .locator('.conversation')
      .getByText('aprobó como finalizada', { exact: false })
      .first()
      .waitFor();
  });
});
