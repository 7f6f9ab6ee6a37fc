// The task report: exporting a project of 100 tasks with the chart, in the host window (saved through
// its command into a throwaway Downloads folder) beside Debian Chromium (a download), the same dist/,
// the same backend, the same data. Prints, per window, the median time from the click to the saved
// file (host: the "saved" band; Chromium: the download starting) and the peak resident memory of the
// page's process during the export. There is no pass mark.
//
// The page is built for the backend at 127.0.0.1:54321; a relay on that port leads to the local backend.
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { comoServicio, iniciarSesion, relevo } from '../tests/e2e/webdriver.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(top, 'ui', 'package.json'))('playwright-core');

const [exe, dist] = process.argv.slice(2);
const rondas = Number(process.env.VQUIRA_BENCH_RONDAS || 3);
const BACKEND = process.env.VQUIRA_BACKEND_URL;
const SERVICIO = process.env.VQUIRA_SERVICE_KEY;
if (!exe || !dist || !BACKEND || !SERVICIO) {
  console.error('usage: informe.mjs HOST_EXE DIST (with the local backend env: VQUIRA_BACKEND_URL, VQUIRA_SERVICE_KEY)');
  process.exit(2);
}
const ANA = '5a000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';
const EMPRESA_A = '0a000000-0000-4000-8000-000000000001';
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function rest(ruta, cuerpo) {
  const r = await comoServicio(`/rest/v1/${ruta}`, { cuerpo, prefer: 'return=minimal' });
  if (!r.ok) throw new Error(`${ruta}: ${r.status} ${await r.text()}`);
}

// A project conversation of Ana's with 100 tasks spread over two months, a paragraph of description each.
async function prepararProyecto() {
  const proyecto = crypto.randomUUID();
  const hilo = crypto.randomUUID();
  await rest('app_projects', { id: proyecto, institution_id: EMPRESA_A, user_id: ANA, name: 'Banco informe', active: true });
  await rest('chat_threads', {
    id: hilo,
    institution_id: EMPRESA_A,
    context_type: 'project',
    context_id: proyecto,
    project_id: proyecto,
    name: 'Banco informe',
    created_by: ANA,
    active: true,
    last_message_at: new Date().toISOString(),
  });
  await rest('chat_thread_members', [ANA, CARLA].map((u) => ({ thread_id: hilo, user_id: u })));
  const dia = (n) => new Date(Date.UTC(2026, 10, 1 + n)).toISOString().slice(0, 10);
  await rest(
    'app_tasks',
    Array.from({ length: 100 }, (_, i) => ({
      institution_id: EMPRESA_A,
      user_id: ANA,
      user_responsability_id: i % 2 ? CARLA : ANA,
      project_id: proyecto,
      thread_id: hilo,
      source_type: 'chat',
      name: `Tarea de banco ${String(i + 1).padStart(3, '0')}`,
      description: 'Revisar el avance con el cliente y dejar constancia de los cambios acordados. '.repeat(3),
      code: `B-${i + 1}`,
      start_date: dia(i % 50),
      end_date: dia((i % 50) + 3 + (i % 7)),
      progress_percent: i % 101,
      created_at: new Date(Date.UTC(2026, 10, 1, 8, i)).toISOString(),
    })),
  );
  return hilo;
}

const tipos = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png', '.webp': 'image/webp', '.svg': 'image/svg+xml' };
function estatico() {
  const servidor = createServer((req, res) => {
    let ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (!ruta.startsWith('/assets/')) ruta = '/index.html';
    try {
      const cuerpo = readFileSync(path.join(dist, path.normalize(ruta)));
      res.writeHead(200, { 'Content-Type': tipos[path.extname(ruta)] || 'application/octet-stream' }).end(cuerpo);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((r) => servidor.listen(0, '127.0.0.1', () => r(servidor)));
}

// ---- processes: the page's process and its peak resident memory (the kernel's high-water mark, which
// writing "5" to clear_refs starts again).

function procesos() {
  const lista = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8');
      let exe = '';
      try {
        exe = readlinkSync(`/proc/${d}/exe`);
      } catch {
        /* another user's */
      }
      lista.push({ pid: Number(d), ppid, cmd, exe });
    } catch {
      /* gone */
    }
  }
  return lista;
}
function descendientes(raices, lista) {
  const hijos = new Map();
  for (const p of lista) hijos.set(p.ppid, [...(hijos.get(p.ppid) ?? []), p]);
  const todos = [];
  const pendientes = [...raices];
  while (pendientes.length) {
    const p = pendientes.pop();
    todos.push(p);
    pendientes.push(...(hijos.get(p.pid) ?? []));
  }
  return todos;
}
const reiniciarPico = (pids) => pids.forEach((p) => writeFileSync(`/proc/${p}/clear_refs`, '5'));
const picoMiB = (pids) =>
  Math.max(...pids.map((p) => Number(/^VmHWM:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0))) / 1024;

// ---- in-page scripts (the same text in both windows); each takes `listo` last.

const ENTRAR = `
  const [listo] = arguments;
  (async () => {
    while (!document.querySelector('.sidebar .thread') && !document.querySelector('.login form'))
      await new Promise((r) => setTimeout(r, 50));
    const form = document.querySelector('.login form');
    if (form) {
      const poner = (el, v) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      };
      poner(form.querySelector('input[type=email]'), 'ana@velmo.test');
      poner(form.querySelector('input[type=password]'), 'velmo-demo-2026');
      form.requestSubmit();
    }
    listo(true);
  })();`;

const ABRIR_DIALOGO = `
  const [hilo, listo] = arguments;
  (async () => {
    const hay = (css) => document.querySelector(css);
    while (!hay('[data-hilo="' + hilo + '"]')) await new Promise((r) => setTimeout(r, 50));
    if (!hay('.conversation button[aria-label="Exportar PDF"]')) hay('[data-hilo="' + hilo + '"]').click();
    while (!hay('.conversation button[aria-label="Exportar PDF"]')) await new Promise((r) => setTimeout(r, 50));
    if (!hay('.pdf-dialog')) hay('.conversation button[aria-label="Exportar PDF"]').click();
    while (!hay('.pdf-dialog button[data-principal]')) await new Promise((r) => setTimeout(r, 50));
    listo(true);
  })();`;

// Click → the new band of the dialog with the button free again (inside the host: the file is saved).
const EXPORTAR_HOST = `
  const [listo] = arguments;
  const d = document.querySelector('.pdf-dialog');
  d.querySelector('.vq-banda')?.setAttribute('data-vista', '');
  const t0 = performance.now();
  d.querySelector('button[data-principal]').click();
  (async () => {
    for (;;) {
      await new Promise((r) => setTimeout(r, 10));
      const b = d.querySelector('.vq-banda:not([data-vista])');
      if (b && !d.querySelector('button[data-principal]').disabled) return listo({ ms: performance.now() - t0, texto: b.textContent });
    }
  })();`;

// WebDriver ends a script after 30 s: a longer one is started in the page and its answer polled for.
async function largo(w, script, ...args) {
  await w.ejecutar(
    `window.__banco = undefined; (function () { ${script} }).apply(null, [...arguments, (v) => (window.__banco = { v })]);`,
    ...args,
  );
  const r = await w.esperarA('return window.__banco', 600_000);
  return r.v;
}

async function enHost(hilo) {
  const casa = mkdtempSync(path.join(tmpdir(), 'vquira-bench-informe-'));
  const w = await iniciarSesion(exe, [], { HOME: casa });
  try {
    await w.esperarA("return document.readyState === 'complete'", 60_000);
    await largo(w, ENTRAR);
    await largo(w, ABRIR_DIALOGO, hilo);
    // The page process of the window this script started (through its WebKitWebDriver).
    const real = realpathSync(exe);
    const lista = procesos();
    const host = descendientes(lista.filter((p) => p.pid === process.pid), lista).filter((p) => p.exe === real);
    const pagina = descendientes(host, lista).filter((p) => p.exe.endsWith('WebKitWebProcess'));
    if (pagina.length === 0) throw new Error('host: no page process of the bench window found');
    const res = [];
    for (let i = 0; i < rondas; i++) {
      const pids = pagina.map((p) => p.pid);
      reiniciarPico(pids);
      const r = await largo(w, EXPORTAR_HOST);
      if (!/Velmo-Quira-\d+-\d+\.pdf/.test(r.texto)) throw new Error(`host export: ${r.texto}`);
      res.push({ ms: r.ms, mib: picoMiB(pids) });
    }
    const archivos = readdirSync(path.join(casa, 'Downloads'));
    const tam = archivos.length ? readFileSync(path.join(casa, 'Downloads', archivos[0])).length : 0;
    return { res, tam };
  } finally {
    await w.cerrar();
    rmSync(casa, { recursive: true, force: true });
  }
}

async function enChromium(hilo, url) {
  const navegador = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: false,
    // In Spanish, as the host's page is here: the scripts find the report's button by its label.
    args: ['--no-sandbox', '--disable-gpu', '--window-size=1280,800', '--no-first-run', '--lang=es-CR'],
  });
  try {
    const contexto = await navegador.newContext({ acceptDownloads: true, locale: 'es-CR', viewport: { width: 1280, height: 800 } });
    const pagina = await contexto.newPage();
    await pagina.goto(url);
    const correr = (script, ...args) =>
      Promise.race([
        pagina.evaluate(`new Promise((listo) => (function () { ${script} }).apply(null, [...${JSON.stringify(args)}, listo]))`),
        esperar(300_000).then(() => {
          throw new Error(`chromium: no answer in 300 s (${pagina.url()})`);
        }),
      ]);
    await correr(ENTRAR);
    const res = [];
    let tam = 0;
    for (let i = 0; i < rondas; i++) {
      await correr(ABRIR_DIALOGO, hilo);
      // Only the renderers of the browser this script started: other Chromium windows on the machine
      // (other tests) are not the page.
      const lista = procesos();
      const pids = descendientes(lista.filter((p) => p.pid === process.pid), lista)
        .filter((p) => p.cmd.includes('--type=renderer') && !p.cmd.includes('--extension-process'))
        .map((p) => p.pid);
      if (pids.length === 0) throw new Error('chromium: no renderer of the bench browser found');
      reiniciarPico(pids);
      const t0 = Date.now();
      const [descarga] = await Promise.all([
        pagina.waitForEvent('download', { timeout: 600_000 }),
        pagina.locator('.pdf-dialog button[data-principal]').click(),
      ]);
      const ms = Date.now() - t0;
      res.push({ ms, mib: picoMiB(pids) });
      const ruta = await descarga.path();
      tam = readFileSync(ruta).length;
      await pagina.locator('.pdf-dialog').waitFor({ state: 'detached' });
    }
    return { res, tam };
  } finally {
    await navegador.close();
  }
}

async function main() {
  const r = await relevo(new URL(BACKEND)).catch((e) => {
    throw new Error(`port 54321 is taken (a backend of make run?): ${e.message}`);
  });
  const servidor = await estatico();
  try {
    const hilo = await prepararProyecto();
    // The median, then the lowest and highest round.
    const cifra = (xs, f, decimales) =>
      [mediana(xs), Math.min(...xs), Math.max(...xs)].map((v) => f(v).toFixed(decimales));
    const fila = (nombre, x) => {
      const [t, t0, t1] = cifra(x.res.map((v) => v.ms), (v) => v / 1000, 2);
      const [m, m0, m1] = cifra(x.res.map((v) => v.mib), (v) => v, 0);
      return `  ${nombre.padEnd(20)} ${t.padStart(6)} s (${t0}–${t1})  ${m.padStart(5)} MiB (${m0}–${m1})  ${(x.tam / 1024).toFixed(0).padStart(6)} KiB`;
    };
    console.log(`report of 100 tasks with the chart (median of ${rondas}, lowest–highest)   time   peak page RSS   PDF`);
    const h = await enHost(hilo);
    console.log(fila('host (WebKitGTK)', h));
    const c = await enChromium(hilo, `http://127.0.0.1:${servidor.address().port}/`);
    console.log(fila('chromium', c));
    const razon = (f) => (mediana(h.res.map(f)) / mediana(c.res.map(f))).toFixed(2);
    console.log(`  ratio host / chromium: time ${razon((v) => v.ms)}, peak memory ${razon((v) => v.mib)}`);
  } finally {
    servidor.close();
    await r.cerrar();
    await comoServicio('/__test/reset').catch(() => {});
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
