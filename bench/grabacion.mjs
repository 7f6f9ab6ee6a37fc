// CPU cost of recording a voice note, per minute of audio: the host window (the web view's simulated
// microphone) beside Debian Chromium (its fake capture device), the same in-page recorder in both (the
// interface's WAV recorder when the tree has it, otherwise the same block copy it does). Each window is
// measured idle and while recording for the same time; the difference, scaled to a minute, is the cost.
// Figures only: no pass mark.
//   node bench/grabacion.mjs HOST_EXE     (VQUIRA_BENCH_GRABACION_S: seconds per phase, default 20)
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { iniciarSesion } from '../tests/e2e/webdriver.mjs';
import { codigoGrabador, FUENTE_GRABADOR, TOP } from '../tests/e2e/grabador.mjs';

const exe = process.argv[2];
if (!exe) {
  console.error('usage: grabacion.mjs HOST_EXE');
  process.exit(2);
}
const { chromium } = createRequire(path.join(TOP, 'ui', 'package.json'))('playwright-core');
const SEGUNDOS = Number(process.env.VQUIRA_BENCH_GRABACION_S || 20);
const TICKS = 100; // clock ticks per second in /proc
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- processes: CPU seconds (user + system) of a process and of its descendants, from /proc

function procesos() {
  const lista = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites its command line as one text: keep it whole.
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').replaceAll('\0', ' ');
      lista.push({
        pid: Number(d),
        padre: Number(campos[1]),
        cpu: (Number(campos[11]) + Number(campos[12])) / TICKS,
        inicio: Number(campos[19]),
        cmd,
      });
    } catch {
      /* gone */
    }
  }
  return lista;
}

function arbol(raiz) {
  const todos = procesos();
  const dentro = new Set([raiz]);
  for (let cambio = true; cambio;) {
    cambio = false;
    for (const p of todos) {
      if (!dentro.has(p.pid) && dentro.has(p.padre)) {
        dentro.add(p.pid);
        cambio = true;
      }
    }
  }
  return todos.filter((p) => dentro.has(p.pid));
}

// CPU seconds of the page process(es) and of the whole tree under `raiz`.
function cpu(raiz, esPagina) {
  const t = arbol(raiz);
  const suma = (ps) => ps.reduce((s, p) => s + p.cpu, 0);
  return { pagina: suma(t.filter(esPagina)), total: suma(t) };
}

// The newest process running our executable: the one the driver just started.
function procesoHost() {
  const real = realpathSync(exe);
  let mejor;
  for (const p of procesos()) {
    try {
      if (readlinkSync(`/proc/${p.pid}/exe`) !== real) continue;
    } catch {
      continue;
    }
    if (!mejor || p.inicio > mejor.inicio) mejor = p;
  }
  return mejor?.pid;
}

// ---- the in-page recorder: starts on `empezar`, stops on `parar` (answering the samples kept)

const grabador = existsSync(FUENTE_GRABADOR) ? codigoGrabador() : null;
const PREPARAR = `window.__grabador = ${grabador ?? 'null'};
  window.__empezar = async () => {
    const flujo = await navigator.mediaDevices.getUserMedia({ audio: true });
    const contexto = new AudioContext();
    const G = window.__grabador?.GrabadorWav;
    const bloques = [];
    let total = 0;
    const g = G ? new G(contexto.sampleRate) : {
      agregar(b) { const s = new Int16Array(b.length); for (let i = 0; i < b.length; i++) s[i] = Math.round(Math.max(-1, Math.min(1, b[i])) * 32767); bloques.push(s); total += s.length; },
      get total() { return total; },
    };
    const fuente = contexto.createMediaStreamSource(flujo);
    const nodo = contexto.createScriptProcessor(4096, 1, 1);
    nodo.onaudioprocess = (ev) => g.agregar(ev.inputBuffer.getChannelData(0));
    fuente.connect(nodo);
    nodo.connect(contexto.destination);
    await contexto.resume();
    window.__parar = async () => {
      nodo.disconnect(); fuente.disconnect(); await contexto.close();
      flujo.getTracks().forEach((t) => t.stop());
      return g.total;
    };
  };`;
const EMPEZAR = `const listo = arguments[arguments.length - 1];
  window.__empezar().then(() => listo('ok'), (e) => listo(String(e)));`;
const PARAR = `const listo = arguments[arguments.length - 1];
  window.__parar().then(listo, (e) => listo(String(e)));`;

async function medir(nombre, ventana) {
  await ventana.correr(`${PREPARAR}; arguments[arguments.length - 1]('ok');`);
  // Start-up work settles before the idle figure is taken.
  await esperar(5000);
  const a = ventana.cpu();
  await esperar(SEGUNDOS * 1000);
  const b = ventana.cpu();
  const empezo = await ventana.correr(EMPEZAR);
  if (empezo !== 'ok') throw new Error(`${nombre}: recording did not start: ${empezo}`);
  const c = ventana.cpu();
  await esperar(SEGUNDOS * 1000);
  const muestras = await ventana.correr(PARAR);
  const d = ventana.cpu();
  const porMinuto = (campo) => ((d[campo] - c[campo] - (b[campo] - a[campo])) * 60) / SEGUNDOS;
  return { pagina: porMinuto('pagina'), total: porMinuto('total'), muestras };
}

async function host() {
  const w = await iniciarSesion(exe, [], { VQUIRA_PRUEBA_CAPTURA: '1' });
  try {
    await w.esperarA("return document.readyState === 'complete'");
    const pid = procesoHost();
    return await medir('host', {
      correr: (s) => w.asincrono(s),
      cpu: () => cpu(pid, (p) => p.cmd.includes('WebKitWebProcess')),
    });
  } finally {
    await w.cerrar();
  }
}

async function conChromium() {
  const servidor = createServer((_q, r) =>
    r.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><p>x'),
  );
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  const navegador = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: false,
    args: [
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      '--disable-gpu',
      '--no-sandbox',
    ],
  });
  try {
    const pagina = await navegador.newPage();
    await pagina.goto(`http://127.0.0.1:${servidor.address().port}/`);
    // The browser is a child of this process (through its launcher script, when there is one).
    const hijos = procesos().filter((p) => p.padre === process.pid && p.cmd.includes('chromium'));
    const pid = hijos.sort((x, y) => y.inicio - x.inicio)[0]?.pid;
    if (!pid) throw new Error('the browser process was not found');
    return await medir('chromium', {
      correr: (s) => pagina.evaluate(`new Promise((listo) => (function () { ${s} }).apply(null, [listo]))`),
      cpu: () => cpu(pid, (p) => p.cmd.includes('--type=renderer') && !p.cmd.includes('--top-chrome-webui')),
    });
  } finally {
    await navegador.close();
    servidor.close();
  }
}

const h = await host();
const c = await conChromium();
const s = (x) => `${x.toFixed(2)} s`;
const razon = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : 'n/a');
console.log(
  `recording, CPU per minute of audio (${SEGUNDOS} s recorded beside ${SEGUNDOS} s idle; ${grabador ? "the interface's WAV recorder" : 'a plain block copy'}):`,
);
console.log(
  `  page process: host ${s(h.pagina)}, chromium ${s(c.pagina)}, ratio ${razon(h.pagina, c.pagina)}`,
);
console.log(`  all processes: host ${s(h.total)}, chromium ${s(c.total)}, ratio ${razon(h.total, c.total)}`);
console.log(`  samples kept: host ${h.muestras}, chromium ${c.muestras}`);
