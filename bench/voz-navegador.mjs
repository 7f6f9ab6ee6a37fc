// Recording cost in Debian Chromium: the page's main-thread busy time while the voice recorder runs on
// the fake microphone (48 kHz tone), minus the same page idle for the same time, per minute of audio;
// beside the bare resampling of the same amount of audio in the same page. The interface's own modules
// are served by Vite's development server. Prints figures and a ratio; there is no pass mark.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(top, 'ui');
const requerir = createRequire(path.join(ui, 'package.json'));
const { chromium } = requerir('playwright-core');
const { createServer } = await import(requerir.resolve('vite'));
const SEGUNDOS = Number(process.env.VQUIRA_BENCH_SEGUNDOS || 20);

function tono(frecuencia = 48_000, segundos = 10) {
  const n = frecuencia * segundos;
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
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(12_000 * Math.sin((2 * Math.PI * 440 * i) / frecuencia)), 44 + i * 2);
  return b;
}

const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-bench-voz-'));
const wav = path.join(carpeta, 'tono.wav');
writeFileSync(wav, tono());
const servidor = await createServer({ root: ui, configFile: path.join(ui, 'vite.config.ts'), logLevel: 'warn', server: { port: 0, host: '127.0.0.1', strictPort: false } });
await servidor.listen();
const direccion = servidor.resolvedUrls.local[0];
const navegador = await chromium.launch({
  executablePath: process.env.VQUIRA_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`,
    '--autoplay-policy=no-user-gesture-required',
  ],
});
try {
  const contexto = await navegador.newContext();
  await contexto.grantPermissions(['microphone']);
  const pagina = await contexto.newPage();
  // A page with nothing of the interface running: only the two modules under measure are loaded.
  await pagina.goto(`${direccion}bench-vacio`);
  await pagina.setContent('<!doctype html><title>voz</title>');
  await pagina.addScriptTag({
    type: 'module',
    content: `
      import { abrirMicrofono } from '${direccion}device/microfono.ts';
      import { GrabadorWav } from '${direccion}device/grabadorWav.ts';
      window.__voz = { abrirMicrofono, GrabadorWav };`,
  });
  await pagina.waitForFunction(() => window.__voz !== undefined);
  const cdp = await contexto.newCDPSession(pagina);
  await cdp.send('Performance.enable');
  const ocupado = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const esperar = (s) => new Promise((r) => setTimeout(r, s * 1000));

  let t0 = await ocupado();
  await esperar(SEGUNDOS);
  const quieta = (await ocupado()) - t0;

  await pagina.evaluate(async () => {
    const captura = await window.__voz.abrirMicrofono();
    const grabador = new window.__voz.GrabadorWav(captura.frecuencia);
    window.__grabacion = { captura, grabador };
    await captura.empezar((b) => grabador.agregar(b));
  });
  t0 = await ocupado();
  await esperar(SEGUNDOS);
  const grabada = await pagina.evaluate(() => {
    const { captura, grabador } = window.__grabacion;
    captura.liberar();
    return { ms: grabador.duracionMs, frecuencia: captura.frecuencia, bytes: grabador.archivo().size };
  });
  const grabando = (await ocupado()) - t0;

  // The same amount of audio through the resampler alone, in blocks of 4096 frames.
  const desnuda = await pagina.evaluate(
    ({ ms, frecuencia }) => {
      const n = Math.round((ms / 1000) * frecuencia);
      const bloque = Float32Array.from({ length: 4096 }, (_, i) => Math.sin(i / 9) * 0.4);
      const g = new window.__voz.GrabadorWav(frecuencia);
      const inicio = performance.now();
      for (let hechas = 0; hechas < n; hechas += 4096) g.agregar(bloque);
      g.archivo();
      return (performance.now() - inicio) / 1000;
    },
    grabada,
  );

  const minutos = grabada.ms / 60_000;
  const porMinuto = (grabando - quieta) / minutos;
  const desnudaPorMinuto = desnuda / minutos;
  console.log(`audio recorded: ${(grabada.ms / 1000).toFixed(1)} s at ${grabada.frecuencia} Hz, file ${grabada.bytes} bytes`);
  console.log(`page main thread, idle ${SEGUNDOS} s: ${(quieta * 1000).toFixed(0)} ms; recording ${SEGUNDOS} s: ${(grabando * 1000).toFixed(0)} ms`);
  console.log(`recording cost per minute of audio (Chromium): ${(porMinuto * 1000).toFixed(0)} ms of main-thread time`);
  console.log(`bare resampling per minute of audio (same page): ${(desnudaPorMinuto * 1000).toFixed(1)} ms`);
  console.log(`ratio recording / bare resampling: ${(porMinuto / desnudaPorMinuto).toFixed(1)}×`);
} finally {
  await navegador.close();
  await servidor.close();
  rmSync(carpeta, { recursive: true, force: true });
}
