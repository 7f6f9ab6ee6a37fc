// Voice notes between two people in real browsers against the local backend. Ana's microphone is
// Chromium's fake capture device playing a generated tone; she records, stops, and Carla gets the note
// with its length. Cancelling, Escape and leaving the conversation while recording send nothing. A
// plain browser has no on-device transcription: the note stays sent without text.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { controlPrueba } from '../controlPrueba';
import { abrirNavegador, crearGrupo, entrada, entrar, esperarPrincipal, persona, rest } from './app';

/** Ten seconds of a 440 Hz tone, 48 kHz mono 16-bit: what the fake microphone plays in a loop. */
function tono(): Buffer {
  const frecuencia = 48_000;
  const n = frecuencia * 10;
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(frecuencia, 24);
  b.writeUInt32LE(frecuencia * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++)
    b.writeInt16LE(Math.round(12_000 * Math.sin((2 * Math.PI * 440 * i) / frecuencia)), 44 + i * 2);
  return b;
}

const carpeta = mkdtempSync(join(tmpdir(), 'vquira-voz-'));
let navegador: Browser;
let ana: Page;
let carla: Page;

beforeAll(async () => {
  const wav = join(carpeta, 'tono.wav');
  writeFileSync(wav, tono());
  navegador = await abrirNavegador([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`,
    '--autoplay-policy=no-user-gesture-required',
  ]);
  const deAna = await persona(navegador);
  await deAna.contexto.grantPermissions(['microphone']);
  ana = deAna.pagina;
  carla = (await persona(navegador)).pagina;
  await entrar(ana, 'ana@velmo.test');
  await entrar(carla, 'carla@velmo.test');
  await Promise.all([esperarPrincipal(ana), esperarPrincipal(carla)]);
  // Keeps every stream and audio context the page opens, to see afterwards that each was released.
  await ana.evaluate(() => {
    const w = window as unknown as { __flujos: MediaStream[]; __contextos: AudioContext[] };
    w.__flujos = [];
    w.__contextos = [];
    const pedir = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      const flujo = await pedir(c);
      w.__flujos.push(flujo);
      return flujo;
    };
    const Original = window.AudioContext;
    window.AudioContext = class extends Original {
      constructor(o?: AudioContextOptions) {
        super(o);
        w.__contextos.push(this);
      }
    };
  });
});

/** Streams opened, tracks still live, and audio contexts not closed, in Ana's page. */
const microfonoEnUso = () =>
  ana.evaluate(() => {
    const w = window as unknown as { __flujos: MediaStream[]; __contextos: AudioContext[] };
    return {
      abiertos: w.__flujos.length,
      vivas: w.__flujos.flatMap((f) => f.getTracks()).filter((p) => p.readyState !== 'ended').length,
      contextos: w.__contextos.filter((c) => c.state !== 'closed').length,
    };
  });
afterAll(async () => {
  await navegador?.close();
  rmSync(carpeta, { recursive: true, force: true });
  await controlPrueba('POST', 'reset');
});

interface Fila {
  id: string;
  metadata: { voice_note?: boolean; duration_ms?: number; uploading?: boolean; transcript?: string } | null;
}

const mensajesDe = async (hilo: string) =>
  (await rest(`chat_messages?select=id,metadata&thread_id=eq.${hilo}`)) as Fila[];

const controles = () => ana.getByRole('group', { name: 'Grabar nota de voz' });

/** Presses the microphone (through the permission card the first time) and waits for `segundos`. */
async function grabar(segundos: number) {
  await ana.locator('.composer .grabador__microfono').click();
  const permiso = ana.locator('.composer .grabador__permiso');
  if (await permiso.isVisible()) await permiso.locator('.vq-boton--principal').click();
  await controles().waitFor();
  await ana.locator('.grabador__tiempo', { hasText: `0:0${segundos}` }).waitFor({ timeout: 20_000 });
}

describe('voice notes between two people', () => {
  const nombre = `Notas ${Date.now()}`;
  let hilo: string;

  it('a note of three seconds recorded by Ana reaches Carla with its length and stays without text', async () => {
    hilo = await crearGrupo(ana, nombre);
    await grabar(3);
    await ana.getByRole('button', { name: 'Detener y enviar' }).click();
    await controles().waitFor({ state: 'detached' });

    await ana.locator('.conversation .voice-message').waitFor();
    // No model in a plain browser: the download is offered once, and declining leaves the note as it is.
    const consentimiento = ana.locator('.composer .voice-consent');
    await consentimiento.waitFor();
    await consentimiento.locator('.vq-boton--fantasma').click();
    await consentimiento.waitFor({ state: 'detached' });

    const filas = await mensajesDe(hilo);
    const notas = filas.filter((f) => f.metadata?.voice_note === true);
    expect(notas).toHaveLength(1);
    const ms = notas[0]!.metadata!.duration_ms!;
    expect(ms).toBeGreaterThanOrEqual(3_000);
    expect(ms).toBeLessThan(8_000);
    expect(notas[0]!.metadata).toMatchObject({ uploading: false });
    expect(notas[0]!.metadata!.transcript).toBeUndefined();

    await entrada(carla, nombre).click();
    const nota = carla.locator('.conversation .voice-message');
    await nota.waitFor();
    expect(await nota.locator('.voz__tiempo').textContent()).toBe(`0:0${Math.floor(ms / 1000)}`);
    // Carla plays it: the browser decodes the stored WAV and reports its real length.
    await nota.locator('.voz__play').click();
    await nota.locator('audio').waitFor({ state: 'attached' });
    await expect
      .poll(() => nota.locator('audio').evaluate((a: HTMLAudioElement) => a.duration), { timeout: 15_000 })
      .toBeCloseTo(ms / 1000, 1);
    expect(await ana.locator('.toast').count()).toBe(0);
    await expect.poll(microfonoEnUso).toEqual({ abiertos: 1, vivas: 0, contextos: 0 });
  });

  it('cancel and Escape while recording send nothing and release the microphone', async () => {
    const antes = (await mensajesDe(hilo)).length;
    for (const terminar of [
      () => ana.getByRole('button', { name: 'Cancelar grabación' }).click(),
      () => ana.keyboard.press('Escape'),
    ]) {
      await grabar(1);
      await terminar();
      await controles().waitFor({ state: 'detached' });
    }
    await ana.waitForTimeout(1_000);
    expect((await mensajesDe(hilo)).length).toBe(antes);
    await expect.poll(microfonoEnUso).toEqual({ abiertos: 3, vivas: 0, contextos: 0 });
  });

  it('opening another conversation while recording discards the note and says so', async () => {
    const antes = (await mensajesDe(hilo)).length;
    await grabar(1);
    await ana.locator('.sidebar .thread').filter({ hasNotText: nombre }).first().click();
    await ana.locator('.toast', { hasText: 'cambiaste de chat' }).waitFor();
    await ana.waitForTimeout(1_000);
    expect((await mensajesDe(hilo)).length).toBe(antes);
    await expect.poll(microfonoEnUso).toEqual({ abiertos: 4, vivas: 0, contextos: 0 });
  });
});
