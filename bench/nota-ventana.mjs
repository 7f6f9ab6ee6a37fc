// A ten-second voice note in the host window on a base-sized generated model: the time from pressing
// stop to its transcript shown under the note, beside the bare transcription of the same file by the
// host's command in the same window and the note's upload as the page saw it. Figures only: no pass mark.
//   node bench/nota-ventana.mjs HOST_EXE     (needs the local backend: VQUIRA_BACKEND_URL, VQUIRA_SERVICE_KEY)
//   VQUIRA_BENCH_RONDAS: notes recorded (default 2); VQUIRA_BENCH_NOTA_S: seconds per note (default 10)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { abrirConversacion, ANA, iniciarSesion, relevo } from '../tests/e2e/webdriver.mjs';
import { detener, grabarHasta, modeloDePrueba, NOTA_MAS_RECIENTE } from '../tests/e2e/notas.mjs';

const exe = process.argv[2];
const backend = process.env.VQUIRA_BACKEND_URL;
if (!exe || !backend) {
  console.error('usage: VQUIRA_BACKEND_URL=… VQUIRA_SERVICE_KEY=… nota-ventana.mjs HOST_EXE');
  process.exit(2);
}
const SERVICIO = process.env.VQUIRA_SERVICE_KEY ?? '';
const clave = { apikey: SERVICIO, Authorization: `Bearer ${SERVICIO}` };
const RONDAS = Number(process.env.VQUIRA_BENCH_RONDAS || 2);
const SEGUNDOS = Number(process.env.VQUIRA_BENCH_NOTA_S || 10);
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';

// The stored file, read the way the player reads it: through an address signed for its sender.
async function leerComoAna(cubo, ruta) {
  const { correo, clave: contrasena } = ANA;
  const publica = process.env.VQUIRA_ANON_KEY ?? '';
  const entrada = await fetch(`${backend}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: publica, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: correo, password: contrasena }),
  });
  const { access_token } = await entrada.json();
  const firma = await fetch(`${backend}/storage/v1/object/sign/${cubo}/${ruta}`, {
    method: 'POST',
    headers: { apikey: publica, Authorization: `Bearer ${access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ expiresIn: 60 }),
  });
  if (!firma.ok) throw new Error(`the stored note could not be signed: ${firma.status}`);
  const archivo = await fetch(`${backend}/storage/v1${(await firma.json()).signedURL}`);
  if (!archivo.ok) throw new Error(`the stored note could not be read: ${archivo.status}`);
  return archivo;
}

// A page-side value computed by a promise, polled for: the driver's script timeout is shorter than a
// transcription on a busy machine, and the clock that matters is the page's own.
async function enPagina(w, nombre, expr) {
  await w.ejecutar(`window[${JSON.stringify(nombre)}] = undefined;
    Promise.resolve().then(() => ${expr}).then((v) => { window[${JSON.stringify(nombre)}] = { ok: true, v }; },
      (e) => { window[${JSON.stringify(nombre)}] = { ok: false, e: String(e && e.message || e) }; });`);
  const r = await w.esperarA(`return window[${JSON.stringify(nombre)}]`, 300000);
  if (!r.ok) throw new Error(`${nombre}: ${r.e}`);
  return r.v;
}

// When the newest note has its text (after there were `antes` notes): the page's clock at that frame.
const TEXTO_MOSTRADO = (antes) => `new Promise((listo) => {
  const visto = () => document.querySelectorAll('.conversation .voice-message').length > ${antes} &&
    ${NOTA_MAS_RECIENTE}.querySelector('.voz__texto');
  const mirar = () => (visto() ? listo(performance.now()) : requestAnimationFrame(mirar));
  mirar();
})`;

async function rondaUna(w) {
  const antes = await grabarHasta(w, SEGUNDOS);
  // The watcher is armed before the stop so that its first check runs after the click.
  await w.ejecutar(`window.__mostrado = undefined;
    ${TEXTO_MOSTRADO(antes)}.then((t) => { window.__mostrado = t; });`);
  const t0 = await detener(w);
  const t1 = await w.esperarA('return window.__mostrado', 300000);

  const r = await fetch(
    `${backend}/rest/v1/chat_messages?select=id,metadata&thread_id=eq.${ANA_CARLA}` +
      '&metadata->>voice_note=eq.true&order=created_at.desc&limit=1',
    { headers: clave },
  );
  const [nota] = await r.json();
  const m = nota.metadata;
  const subida = await w.ejecutar(
    `const e = performance.getEntriesByType('resource').filter((e) => e.name.includes(arguments[0])).at(-1);
     return e ? e.duration : null;`,
    `/chat_message/${encodeURIComponent(nota.id)}/upload`,
  );
  const archivo = await leerComoAna(m.storage_bucket, m.storage_path);
  const wav = Buffer.from(await archivo.arrayBuffer()).toString('base64');
  const desnuda = await enPagina(
    w,
    '__desnuda',
    `(async () => {
      const bytes = Uint8Array.from(atob(${JSON.stringify(wav)}), (c) => c.charCodeAt(0));
      const t = performance.now();
      await window.__VQUIRA__.invoke('vquira_transcribir', bytes);
      return performance.now() - t;
    })()`,
  );
  return { mostrado: t1 - t0, desnuda, subida, duracion: m.duration_ms, bytes: m.file_size };
}

const datos = mkdtempSync(path.join(tmpdir(), 'vquira-bench-nota-'));
// The base-sized model voz.sh keeps in the build folder, when it is there, saves writing another.
const entorno = modeloDePrueba(datos, {
  argumentos: ['--tamano', 'base', '--tipo', 'q5_1'],
  desde: path.join(
    path.dirname(path.dirname(exe)),
    'bench-voz',
    'com.lumar.velmoQuira',
    'ggml-base-q5_1.bin',
  ),
});
const r = await relevo(new URL(backend));
const w = await iniciarSesion(exe, [], { ...entorno, VQUIRA_PRUEBA_CAPTURA: '1' });
const filas = [];
try {
  await abrirConversacion(w, ANA_CARLA);
  for (let i = 0; i < RONDAS; i++) filas.push(await rondaUna(w));
} finally {
  await w.cerrar();
  await r.cerrar();
  rmSync(datos, { recursive: true, force: true });
  await fetch(`${backend}/__test/reset`, { method: 'POST', headers: clave }).catch(() => {});
}
const s = (ms) => `${(ms / 1000).toFixed(2).padStart(6)} s`;
console.log(`voice note in the window, ${SEGUNDOS} s, base-sized generated q5_1 model (${RONDAS} notes):`);
for (const [i, f] of filas.entries()) {
  const subida = f.subida ?? 0;
  console.log(
    `  stop → transcript shown ${s(f.mostrado)} | bare transcription ${s(f.desnuda)} | upload ${
      f.subida === null ? '   n/a  ' : s(subida)
    } | shown / bare ${(f.mostrado / f.desnuda).toFixed(2)}x | shown / (bare + upload) ${(
      f.mostrado /
      (f.desnuda + subida)
    ).toFixed(2)}x (aim ≤ 1.30x)  [${f.duracion} ms, ${f.bytes} bytes${i === 0 ? ', first in the window' : ''}]`,
  );
}
