// Voice notes in the real window: a generated speech model put where the host looks for it, and a note
// recorded through the composer's microphone button, for the window tests and the benchmark.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { TOP } from './grabador.mjs';

// Writes a generated model (`argumentos` for the generator, or a copy of the file `desde` when it
// exists) into the data folder `datos`, and answers the environment that makes a test build accept it:
// its size and digest in place of the published model's.
export function modeloDePrueba(datos, { argumentos = [], desde } = {}) {
  const modelo = path.join(datos, 'com.lumar.velmoQuira', 'ggml-base-q5_1.bin');
  mkdirSync(path.dirname(modelo), { recursive: true });
  if (desde && existsSync(desde)) copyFileSync(desde, modelo);
  else execFileSync('python3', [path.join(TOP, 'tests/voz/generar_modelo.py'), modelo, ...argumentos]);
  const bytes = readFileSync(modelo);
  return {
    XDG_DATA_HOME: datos,
    VQUIRA_PRUEBA_MODELO_BYTES: String(bytes.length),
    VQUIRA_PRUEBA_MODELO_SHA256: createHash('sha256').update(bytes).digest('hex'),
  };
}

export const NOTA_MAS_RECIENTE = `[...document.querySelectorAll('.conversation .voice-message')].at(-1)`;

// In the open conversation: presses the microphone (and the permission card's button the first time),
// waits until the counter shows `segundos`, and answers the number of notes on screen before the stop.
export async function grabarHasta(w, segundos) {
  await w.esperarA("return document.querySelector('.composer .grabador__microfono')", 30000);
  const antes = await w.ejecutar("return document.querySelectorAll('.conversation .voice-message').length");
  await w.ejecutar("document.querySelector('.composer .grabador__microfono').click()");
  await w.esperarA(
    "return document.querySelector('.composer .grabador__permiso, .composer .grabador__controles')",
    15000,
  );
  await w.ejecutar("document.querySelector('.composer .grabador__permiso .vq-boton--principal')?.click()");
  const contador = `${Math.floor(segundos / 60)}:${String(segundos % 60).padStart(2, '0')}`;
  await w.esperarA(
    `return document.querySelector('.composer .grabador__tiempo')?.textContent === ${JSON.stringify(contador)}`,
    segundos * 1000 + 30000,
  );
  return antes;
}

// Presses stop in the page and answers the page's clock at that moment.
export const detener = (w) =>
  w.ejecutar("document.querySelector('.composer .grabador__detener').click(); return performance.now()");
