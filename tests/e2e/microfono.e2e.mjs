// The microphone in the real window with the web view's simulated capture devices: the interface gets
// an audio track and records sound from it; cameras, the screen, and frames of another origin get
// nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { iniciarSesion } from './webdriver.mjs';
import { codigoGrabador, FUENTE_GRABADOR, TOP } from './grabador.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

const enPagina = (expr) => `const listo = arguments[arguments.length - 1];
  Promise.resolve().then(() => ${expr}).then((v) => listo({ ok: true, v }),
    (e) => listo({ ok: false, e: e && e.name ? e.name : String(e) }));`;

// Asks for `pedido` and, when a stream comes, records `segundos` of it through an audio context the way
// the recorder does; answers the tracks' kinds, the sample count and the loudest sample.
const grabar = (pedido, segundos = 1) => `(async () => {
  const flujo = await navigator.mediaDevices.getUserMedia(${pedido});
  try {
    const contexto = new AudioContext();
    const fuente = contexto.createMediaStreamSource(flujo);
    const nodo = contexto.createScriptProcessor(4096, 1, 1);
    let muestras = 0, pico = 0;
    nodo.onaudioprocess = (ev) => {
      const d = ev.inputBuffer.getChannelData(0);
      muestras += d.length;
      for (const x of d) pico = Math.max(pico, Math.abs(x));
    };
    fuente.connect(nodo);
    nodo.connect(contexto.destination);
    await contexto.resume();
    const objetivo = contexto.sampleRate * ${segundos};
    for (let i = 0; i < 600 && muestras < objetivo; i++) await new Promise((r) => setTimeout(r, 50));
    const frecuencia = contexto.sampleRate;
    nodo.disconnect(); fuente.disconnect(); await contexto.close();
    return { pistas: flujo.getTracks().map((t) => t.kind), bastan: muestras >= objetivo, sonido: pico > 0.01, frecuencia };
  } finally {
    flujo.getTracks().forEach((t) => t.stop());
  }
})()`;

test('the interface records sound from the microphone', async () => {
  const datos = mkdtempSync(path.join(tmpdir(), 'vquira-micro-'));
  const w = await iniciarSesion(binario, [], {
    XDG_DATA_HOME: datos,
    VQUIRA_PRUEBA_CAPTURA: '1',
  });
  try {
    await w.esperarA("return document.readyState === 'complete'");
    const r = await w.asincrono(enPagina(grabar('{ audio: true }')));
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(r.v.pistas, ['audio']);
    assert.equal(r.v.bastan, true, 'a second of samples arrived');
    assert.equal(r.v.sonido, true, 'the samples are not silence');
  } finally {
    await w.cerrar();
    rmSync(datos, { recursive: true, force: true });
  }
});

// A driven view has its capture requests answered by the driver, never by the host: the host's answers
// are seen in a window that nobody drives, through a script of the test's own in every frame that logs
// each outcome.
const sonda = `(() => {
  const informar = (caso, r) => console.log('vquira-sonda ' + JSON.stringify({ caso, ...r }));
  const probar = (caso, pedir) => pedir().then(
    (f) => { const k = f.getTracks().map((t) => t.kind); f.getTracks().forEach((t) => t.stop()); informar(caso, { ok: true, k }); },
    (e) => informar(caso, { ok: false, e: e.name }));
  const gum = (c) => () => navigator.mediaDevices.getUserMedia(c);
  if (window.top !== window) return probar('marco ' + window.name, gum({ audio: true }));
  (async () => {
    await probar('microphone', gum({ audio: true }));
    await probar('camera', gum({ video: true }));
    await probar('microphone and camera', gum({ audio: true, video: true }));
    await probar('screen', () => navigator.mediaDevices.getDisplayMedia({ video: true }));
    // A sandboxed frame has an opaque origin of its own; one of the interface's origin for comparison.
    for (const [nombre, sandbox] of [['ajeno', 'allow-scripts'], ['propio', null]]) {
      const f = document.createElement('iframe');
      f.name = nombre;
      if (sandbox) f.setAttribute('sandbox', sandbox);
      f.src = '/index.html';
      document.body.append(f);
    }
  })();
})();`;

test("the host's answers to capture requests", async () => {
  const datos = mkdtempSync(path.join(tmpdir(), 'vquira-micro-'));
  const guion = path.join(datos, 'sonda.js');
  writeFileSync(guion, sonda);
  const hijo = spawn(binario, [], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: {
      ...process.env,
      XDG_DATA_HOME: datos,
      VQUIRA_PRUEBA_CAPTURA: '1',
      VQUIRA_PRUEBA_GUION: guion,
    },
  });
  const esperado = {
    microphone: { ok: true, k: ['audio'] },
    camera: { ok: false, e: 'NotAllowedError' },
    'microphone and camera': { ok: false, e: 'NotAllowedError' },
    screen: { ok: false },
    'marco ajeno': { ok: false, e: 'NotAllowedError' },
    'marco propio': { ok: true, k: ['audio'] },
  };
  const visto = {};
  try {
    const lineas = createInterface({ input: hijo.stderr });
    const limite = setTimeout(() => hijo.kill('SIGKILL'), 60000);
    for await (const linea of lineas) {
      const m = /vquira-sonda (.*)$/.exec(linea);
      if (!m) continue;
      const { caso, ...resto } = JSON.parse(m[1]);
      visto[caso] = resto;
      if (Object.keys(esperado).every((c) => c in visto)) break;
    }
    clearTimeout(limite);
    for (const [caso, e] of Object.entries(esperado)) {
      assert.ok(visto[caso], `${caso}: no outcome (seen: ${JSON.stringify(visto)})`);
      assert.equal(visto[caso].ok, e.ok, `${caso}: ${JSON.stringify(visto[caso])}`);
      if (e.k) assert.deepEqual(visto[caso].k, e.k, caso);
      if (e.e) assert.equal(visto[caso].e, e.e, caso);
    }
  } finally {
    hijo.kill('SIGKILL');
    rmSync(datos, { recursive: true, force: true });
  }
});

test(
  "a note recorded in the window through the interface's recorder is transcribed on the device",
  { skip: !existsSync(FUENTE_GRABADOR) && 'the recorder is not in this tree' },
  async () => {
    const datos = mkdtempSync(path.join(tmpdir(), 'vquira-micro-'));
    const modelo = path.join(datos, 'com.lumar.velmoQuira', 'ggml-base-q5_1.bin');
    mkdirSync(path.dirname(modelo), { recursive: true });
    execFileSync('python3', [path.join(TOP, 'tests/voz/generar_modelo.py'), modelo]);
    const bytes = readFileSync(modelo);
    const w = await iniciarSesion(binario, [], {
      XDG_DATA_HOME: datos,
      VQUIRA_PRUEBA_CAPTURA: '1',
      VQUIRA_PRUEBA_MODELO_BYTES: String(bytes.length),
      VQUIRA_PRUEBA_MODELO_SHA256: createHash('sha256').update(bytes).digest('hex'),
    });
    try {
      await w.esperarA("return document.readyState === 'complete'");
      await w.ejecutar(`window.__grabador = ${codigoGrabador()};`);
      const r = await w.asincrono(
        enPagina(`(async () => {
          const flujo = await navigator.mediaDevices.getUserMedia({ audio: true });
          const contexto = new AudioContext();
          const g = new window.__grabador.GrabadorWav(contexto.sampleRate);
          const fuente = contexto.createMediaStreamSource(flujo);
          const nodo = contexto.createScriptProcessor(4096, 1, 1);
          nodo.onaudioprocess = (ev) => g.agregar(ev.inputBuffer.getChannelData(0));
          fuente.connect(nodo);
          nodo.connect(contexto.destination);
          await contexto.resume();
          for (let i = 0; i < 600 && g.total < 16000; i++) await new Promise((r) => setTimeout(r, 50));
          nodo.disconnect(); fuente.disconnect(); await contexto.close();
          flujo.getTracks().forEach((t) => t.stop());
          const wav = new Uint8Array(await g.archivo().arrayBuffer());
          const texto = await window.__VQUIRA__.invoke('vquira_transcribir', wav);
          return { muestras: g.total, bytes: wav.length, texto };
        })()`),
      );
      assert.equal(r.ok, true, JSON.stringify(r));
      assert.ok(r.v.muestras >= 16000, `a second at 16 kHz: ${r.v.muestras}`);
      assert.equal(r.v.bytes, 44 + 2 * r.v.muestras);
      // A random model's words mean nothing: the answer's shape is what the rules decide.
      assert.deepEqual(Object.keys(r.v.texto).sort(), ['lang', 'text'], JSON.stringify(r.v.texto));
      assert.equal(typeof r.v.texto.text, 'string');
    } finally {
      await w.cerrar();
      rmSync(datos, { recursive: true, force: true });
    }
  },
);
