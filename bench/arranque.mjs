// Start-up and memory of the host beside Debian Chromium in --app mode loading the same dist/, under
// the same virtual display, in one run. Prints medians and ratios; there is no pass mark.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const exe = process.argv[2];
const dist = process.argv[3];
const rondas = Number(process.env.VQUIRA_BENCH_RONDAS || 5);
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Resident memory of a process and all its descendants, in MiB.
function memoriaArbol(pid) {
  const hijos = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!hijos.has(ppid)) hijos.set(ppid, []);
      hijos.get(ppid).push(Number(d));
    } catch {
      /* gone */
    }
  }
  let kib = 0;
  const pila = [pid];
  while (pila.length) {
    const p = pila.pop();
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      /* gone */
    }
    pila.push(...(hijos.get(p) || []));
  }
  return kib / 1024;
}

async function matar(proc) {
  try {
    process.kill(-proc.pid, 'SIGTERM');
  } catch {
    /* gone */
  }
  await esperar(300);
  try {
    process.kill(-proc.pid, 'SIGKILL');
  } catch {
    /* gone */
  }
}

async function rondaHost() {
  const t0 = performance.now();
  const marcas = {};
  const p = spawn(exe, [], { env: { ...process.env, VQUIRA_TRAZA_ARRANQUE: '1' }, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  p.stderr.setEncoding('utf8');
  p.stderr.on('data', (d) => {
    for (const m of d.matchAll(/vquira-traza (\S+)/g)) marcas[m[1]] ??= performance.now() - t0;
  });
  const fin = Date.now() + 20000;
  while (!marcas['primer-script'] && Date.now() < fin) await esperar(10);
  await esperar(2500);
  const mem = memoriaArbol(p.pid);
  await matar(p);
  return { script: marcas['primer-script'], llamada: marcas['primera-llamada'], mem };
}

async function rondaChromium(puerto, servidor) {
  const datos = mkdtempSync(path.join(tmpdir(), 'vquira-chromium-'));
  const t0 = performance.now();
  let script;
  servidor.alPedirScript = () => (script ??= performance.now() - t0);
  const p = spawn(
    '/usr/bin/chromium',
    [`--app=http://127.0.0.1:${puerto}/`, `--user-data-dir=${datos}`, '--no-sandbox', '--disable-gpu',
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--window-size=1200,800'],
    { detached: true, stdio: 'ignore' },
  );
  const fin = Date.now() + 20000;
  while (script === undefined && Date.now() < fin) await esperar(10);
  await esperar(2500);
  const mem = memoriaArbol(p.pid);
  await matar(p);
  rmSync(datos, { recursive: true, force: true });
  return { script, mem };
}

const tipos = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png', '.webp': 'image/webp' };
const servidor = createServer((req, res) => {
  let ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (ruta === '/' || !ruta.startsWith('/assets/')) ruta = '/index.html';
  if (ruta.endsWith('.js')) servidor.alPedirScript?.();
  try {
    const cuerpo = readFileSync(path.join(dist, ruta));
    res.writeHead(200, { 'Content-Type': tipos[path.extname(ruta)] || 'application/octet-stream' });
    res.end(cuerpo);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
const puerto = servidor.address().port;

const host = [];
const chromium = [];
for (let i = 0; i < rondas; i++) {
  host.push(await rondaHost());
  chromium.push(await rondaChromium(puerto, servidor));
}
servidor.close();

const mediana = (xs) => {
  const v = xs.filter((x) => x !== undefined).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};
const h = { script: mediana(host.map((r) => r.script)), llamada: mediana(host.map((r) => r.llamada)), mem: mediana(host.map((r) => r.mem)) };
const c = { script: mediana(chromium.map((r) => r.script)), mem: mediana(chromium.map((r) => r.mem)) };
console.log(`start-up (${rondas} rounds, median)`);
console.log(`  process start → main script requested: host ${h.script.toFixed(0)} ms, chromium --app ${c.script.toFixed(0)} ms, ratio ${(h.script / c.script).toFixed(2)}`);
console.log(`  process start → first bridge call: host ${Number.isNaN(h.llamada) ? 'none yet (the page makes no call at start)' : h.llamada.toFixed(0) + ' ms'}`);
console.log(`resident memory of the whole process tree, 2.5 s after load (median)`);
console.log(`  host ${h.mem.toFixed(0)} MiB, chromium --app ${c.mem.toFixed(0)} MiB, ratio ${(h.mem / c.mem).toFixed(2)}`);
