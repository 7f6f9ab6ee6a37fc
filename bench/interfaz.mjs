// The interface in the host window beside Debian Chromium in --app mode loading the same dist/, under the
// same virtual display and against the same local backend, in one run:
//   cold start to the sign-in form and warm start to the conversation list (signed in before);
//   opening a conversation of 300 messages and scrolling it and a list of 500 conversations;
//   opening a project conversation of 500 tasks (first task row).
// Both windows run the same in-page scripts (bench/interfaz-pagina.mjs). Prints medians and ratios; there
// is no pass mark.
//
// The page is built for the backend at 127.0.0.1:54321; a relay on that port leads to the local backend.
import { spawn } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  rmSync,
} from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { comoServicio, iniciarSesion, relevo } from "../tests/e2e/webdriver.mjs";
import {
  ABRIR,
  ABRIR_TAREAS,
  ALCANZAR,
  ARRIBA,
  CARGAR_TODO,
  DESPLAZAR,
  ENTRAR,
} from "./interfaz-pagina.mjs";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(top, "ui", "package.json"))(
  "playwright-core",
);

const exe = process.argv[2];
const dist = process.argv[3];
const rondas = Number(process.env.VQUIRA_BENCH_RONDAS || 5);
const BACKEND = process.env.VQUIRA_BACKEND_URL;
const SERVICIO = process.env.VQUIRA_SERVICE_KEY;
if (!exe || !dist || !BACKEND || !SERVICIO) {
  console.error(
    "usage: interfaz.mjs HOST_EXE DIST (with the local backend env: VQUIRA_BACKEND_URL, VQUIRA_SERVICE_KEY)",
  );
  process.exit(2);
}
const CORREO = "ana@velmo.test";
const CLAVE = "velmo-demo-2026";
const ANA = "5a000000-0000-4000-8000-000000000001";
const CARLA = "5a000000-0000-4000-8000-000000000003";
const EMPRESA_A = "0a000000-0000-4000-8000-000000000001";
const FORMULARIO = ".login form input[type=email]";
const LISTA = ".sidebar .thread";
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- local servers: the relay to the backend and the static dist/ for Chromium

const tipos = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
};
function estatico() {
  const servidor = createServer((req, res) => {
    let ruta = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (ruta === "/" || !ruta.startsWith("/assets/")) ruta = "/index.html";
    try {
      const cuerpo = readFileSync(path.join(dist, path.normalize(ruta)));
      res.writeHead(200, {
        "Content-Type": tipos[path.extname(ruta)] || "application/octet-stream",
      });
      res.end(cuerpo);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((r) => servidor.listen(0, "127.0.0.1", () => r(servidor)));
}

// ---- the two windows behind one small interface: `correr(script, ...args)` runs an in-page script with
// a `listo` callback last; `inicio` is the epoch ms at which the window's process started.

// Start time of a process in epoch ms, from /proc (10 ms ticks).
function inicioProceso(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const activo = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (activo - ticks / 100) * 1000;
}

// The host process this run started: the one running our executable that began after `desde`.
function procesoHost(desde) {
  const real = realpathSync(exe);
  let mejor;
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (readlinkSync(`/proc/${d}/exe`) !== real) continue;
      const t = inicioProceso(d);
      if (t >= desde - 20 && (mejor === undefined || t < mejor.inicio))
        mejor = { inicio: t, pid: Number(d) };
    } catch {
      /* gone or not ours */
    }
  }
  return mejor;
}

// Memory of a process and all its descendants, in MiB: resident (RSS) and proportional (PSS, shared
// pages split between the processes that map them, so libraries are not counted once per process).
function memoriaArbol(raiz) {
  const hijos = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!hijos.has(ppid)) hijos.set(ppid, []);
      hijos.get(ppid).push(Number(d));
    } catch {
      /* gone */
    }
  }
  const todos = [];
  const pendientes = [raiz];
  while (pendientes.length) {
    const p = pendientes.pop();
    todos.push(p);
    pendientes.push(...(hijos.get(p) ?? []));
  }
  let rss = 0;
  let pss = 0;
  for (const p of todos) {
    try {
      const r = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(r)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(r)?.[1] ?? 0);
    } catch {
      /* gone, or a kernel thread */
    }
  }
  return { rss: rss / 1024, pss: pss / 1024, procesos: todos.length };
}

// Settings of the host to compare side by side (VQUIRA_BENCH_AJUSTES, comma-separated names): its own
// choices for this display; CPU painting without compositing; accelerated compositing with its layers
// painted by the GPU (here a software GL driver) or by the CPU; the engine's own memory thresholds
// instead of the host's, or relief from a lower size; two malloc arenas in every process.
const AJUSTES = {
  propio: {},
  cpu: { VQUIRA_DIBUJO: "cpu" },
  gpu: { VQUIRA_DIBUJO: "gpu" },
  "gpu-pintado-cpu": {
    VQUIRA_DIBUJO: "gpu",
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1",
  },
  "memoria-webkit": { VQUIRA_MEMORIA: "webkit" },
  "memoria-192": { VQUIRA_MEMORIA: "384:0.5:0.8:5" },
  "memoria-128": { VQUIRA_MEMORIA: "256:0.5:0.8:5" },
  "malloc-2": { MALLOC_ARENA_MAX: "2" },
};
const ajustes = (process.env.VQUIRA_BENCH_AJUSTES || "propio")
  .split(",")
  .map((d) => d.trim());
for (const d of ajustes) {
  if (!(d in AJUSTES)) {
    console.error(
      `unknown host setting "${d}"; known: ${Object.keys(AJUSTES).join(", ")}`,
    );
    process.exit(2);
  }
}
// VQUIRA_BENCH_SOLO=listas measures only the long list and conversation.
const solo = process.env.VQUIRA_BENCH_SOLO || "";

async function abrirHost(ajuste = "propio") {
  const desde = Date.now();
  const w = await iniciarSesion(exe, [], AJUSTES[ajuste]);
  const p = procesoHost(desde);
  return {
    inicio: p?.inicio,
    memoria: () => (p ? memoriaArbol(p.pid) : null),
    correr: (script, ...args) => w.asincrono(script, ...args),
    cerrar: () => w.cerrar(),
  };
}

async function abrirChromium(url, datos) {
  const archivo = path.join(datos, "DevToolsActivePort");
  rmSync(archivo, { force: true }); // left by the previous start of a kept profile
  const inicio = Date.now();
  const p = spawn(
    "/usr/bin/chromium",
    [
      `--app=${url}`,
      `--user-data-dir=${datos}`,
      "--remote-debugging-port=0",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--window-size=1280,800",
    ],
    { detached: true, stdio: "ignore" },
  );
  const fin = Date.now() + 20000;
  while (
    !existsSync(archivo) ||
    readFileSync(archivo, "utf8").split("\n").length < 2
  ) {
    if (Date.now() > fin)
      throw new Error("chromium did not open its debugging port");
    await esperar(10);
  }
  const [puerto, ruta] = readFileSync(archivo, "utf8").split("\n");
  let navegador;
  while (!navegador) {
    navegador = await chromium
      .connectOverCDP(`ws://127.0.0.1:${puerto}${ruta}`)
      .catch((e) => {
        if (Date.now() > fin || p.exitCode !== null) throw e;
      });
    if (!navegador) await esperar(20);
  }
  let pagina;
  while (
    !(pagina = navegador
      .contexts()[0]
      ?.pages()
      .find((x) => x.url().startsWith(url)))
  ) {
    if (Date.now() > fin) throw new Error("chromium shows no page");
    await esperar(10);
  }
  return {
    inicio,
    memoria: () => memoriaArbol(p.pid),
    // An expression, not a function: evaluated over the debugging protocol, the page's CSP does not apply.
    correr: (script, ...args) =>
      pagina.evaluate(
        `new Promise((listo) => (function () { ${script} }).apply(null, [...${JSON.stringify(args)}, listo]))`,
      ),
    async cerrar() {
      // A clean exit, so that the profile (storage, session) is written for the next start.
      const s = await navegador.newBrowserCDPSession().catch(() => undefined);
      await s?.send("Browser.close").catch(() => {});
      const hasta = Date.now() + 5000;
      while (Date.now() < hasta && p.exitCode === null && p.signalCode === null)
        await esperar(50);
      try {
        process.kill(-p.pid, "SIGKILL");
      } catch {
        /* gone */
      }
    },
  };
}

// Runs an in-page script again while the page is still being replaced (start-up navigation).
async function correrFirme(ventana, script, ...args) {
  const fin = Date.now() + 30000;
  for (;;) {
    try {
      return await ventana.correr(script, ...args);
    } catch (e) {
      if (Date.now() > fin) throw e;
      await esperar(20);
    }
  }
}

// Process start → selector present, in ms; `ya` is set when it was there at the first look (an upper bound).
async function hasta(ventana, selector) {
  const r = await correrFirme(ventana, ALCANZAR, selector);
  return { ms: r.t - ventana.inicio, ya: r.ya };
}

async function entrar(ventana) {
  await hasta(ventana, FORMULARIO);
  await correrFirme(ventana, ENTRAR, CORREO, CLAVE);
  await hasta(ventana, LISTA);
  await esperar(1500); // the list is written to the cache after it shows
}

// ---- arranging rows through REST with the service key

async function rest(ruta, cuerpo) {
  const r = await comoServicio(`/rest/v1/${ruta}`, {
    cuerpo,
    prefer: "return=minimal",
  });
  if (!r.ok) throw new Error(`${ruta}: ${r.status} ${await r.text()}`);
}

// 500 group conversations of Ana and Carla; the newest holds 300 messages. Returns its id and last text.
async function prepararDatos() {
  const marca = Date.now();
  const base = Date.parse("2026-12-01T08:00:00Z");
  const hilos = Array.from({ length: 500 }, (_, i) => ({
    id: crypto.randomUUID(),
    institution_id: EMPRESA_A,
    context_type: "project",
    context_id: `group_${crypto.randomUUID()}`,
    name: `Banco ${String(i + 1).padStart(3, "0")} ${marca}`,
    created_by: ANA,
    active: true,
    last_message_at: new Date(base + i * 60_000).toISOString(),
    last_message: `Último texto del grupo ${i + 1}`,
    last_sender_name: "Carla Ruiz",
  }));
  await rest("chat_threads", hilos);
  await rest(
    "chat_thread_members",
    hilos.flatMap((h) =>
      [ANA, CARLA].map((u) => ({ thread_id: h.id, user_id: u })),
    ),
  );
  const largo = hilos[hilos.length - 1].id;
  const ultimo = await mensajesLargos(largo, `${marca}`);
  return { largo, ultimo };
}

// 300 messages of Ana and Carla in a conversation; answers the last one's text.
async function mensajesLargos(hilo, marca) {
  const ultimo = `Mensaje de banco 300 ${marca}`;
  const inicio = Date.parse("2026-12-10T08:00:00Z");
  await rest(
    "chat_messages",
    Array.from({ length: 300 }, (_, i) => ({
      thread_id: hilo,
      sender_id: i % 2 ? ANA : CARLA,
      sender_name: i % 2 ? "Ana Torres" : "Carla Ruiz",
      message_type: "text",
      content:
        i === 299
          ? ultimo
          : `Mensaje de banco ${i + 1}: ${"texto de relleno para una línea o dos ".repeat(1 + (i % 4))}`,
      created_at: new Date(inicio + i * 60_000).toISOString(),
    })),
  );
  return ultimo;
}

// A project conversation of Ana and Carla, newest in the list; answers its id.
async function conversacionDeAnaYCarla(nombre, ultimo) {
  const id = crypto.randomUUID();
  await rest("chat_threads", {
    id,
    institution_id: EMPRESA_A,
    context_type: "project",
    context_id: `group_${crypto.randomUUID()}`,
    name: nombre,
    created_by: ANA,
    active: true,
    last_message_at: new Date().toISOString(),
    last_message: ultimo,
    last_sender_name: "Ana Torres",
  });
  await rest(
    "chat_thread_members",
    [ANA, CARLA].map((u) => ({ thread_id: id, user_id: u })),
  );
  return id;
}

// A conversation of 300 messages no window has opened yet, first in the list. Answers its id and last text.
async function conversacionNueva() {
  const marca = `${Date.now()}`;
  const id = await conversacionDeAnaYCarla(
    `Banco nuevo ${marca}`,
    `Mensaje de banco 300 ${marca}`,
  );
  return { id, ultimo: await mensajesLargos(id, marca) };
}

// A project conversation of Ana and Carla holding 500 tasks of every status and no messages: each task
// is a row of its own. Returns the conversation's id.
async function prepararTareas() {
  const id = await conversacionDeAnaYCarla(
    `Banco de tareas ${Date.now()}`,
    "500 tareas",
  );
  const estados = [
    "pending",
    "working",
    "finalized",
    "abandoned",
    "waiting_approval",
  ];
  await rest(
    "app_tasks",
    Array.from({ length: 500 }, (_, i) => {
      const status = estados[i % estados.length];
      return {
        institution_id: EMPRESA_A,
        user_id: ANA,
        user_responsability_id: i % 3 ? CARLA : ANA,
        thread_id: id,
        source_type: "chat",
        source_id: id,
        name: `Tarea de banco ${i + 1}`,
        status,
        working: status === "working",
        finalized: status === "finalized",
        requires_approval: i % 4 === 0,
        created_at: new Date(
          Date.parse("2026-11-01T08:00:00Z") + i * 60_000,
        ).toISOString(),
      };
    }),
  );
  return id;
}

// ---- figures

const ordenar = (xs) =>
  xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
const cuantil = (xs, q) => {
  const v = ordenar(xs);
  return v.length ? v[Math.min(v.length - 1, Math.floor(q * v.length))] : NaN;
};
const mediana = (xs) => cuantil(xs, 0.5);
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : "n/a");
const ms1 = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} ms` : "n/a");
const razon = (a, b) => (Number.isFinite(a / b) ? (a / b).toFixed(2) : "n/a");
// The spread over the rounds: lowest–highest.
const rango = (xs, f = ms) => {
  const v = ordenar(xs);
  return v.length ? `${f(v[0])}–${f(v[v.length - 1])}` : "n/a";
};

function cuadros(corridas) {
  const todos = corridas.flatMap((c) => c.intervalos);
  const largas = corridas.every((c) => c.largas === null)
    ? null
    : corridas.flatMap((c) => c.largas ?? []);
  return {
    p50: cuantil(todos, 0.5),
    p95: cuantil(todos, 0.95),
    max: cuantil(todos, 1),
    n: todos.length,
    p95s: corridas.map((c) => cuantil(c.intervalos, 0.95)),
    lentos: todos.filter((x) => x > 50).length,
    largas,
    filas: corridas[0]?.filas,
    llegadas: `${corridas.filter((c) => c.llego).length} of ${corridas.length}`,
  };
}

function lineaCuadros(nombre, c) {
  const largas =
    c.largas === null
      ? "not reported"
      : `${c.largas.length} (max ${ms(Math.max(0, ...c.largas))})`;
  return `  ${nombre}: frame p50 ${ms1(c.p50)}, p95 ${ms1(c.p95)} (rounds ${rango(c.p95s, ms1)}), max ${ms(c.max)}, frames > 50 ms ${c.lentos} of ${c.n}, long tasks ${largas}; reached the end in ${c.llegadas} rounds within 15 s`;
}

// ---- the run

const relay = await relevo(new URL(BACKEND));
const servidor = await estatico();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const perfiles = [];
const perfil = () => {
  const d = mkdtempSync(path.join(tmpdir(), "vquira-chromium-"));
  perfiles.push(d);
  return d;
};

try {
  // Signed in once before in both, for the warm start and for the lists.
  const perfilFijo = perfil();
  if (solo !== "listas") {
    // Cold: nobody signed in yet in the host (fresh keyring); a fresh profile each time in Chromium.
    const frio = { host: [], chromium: [] };
    for (let i = 0; i < rondas; i++) {
      let w = await abrirHost();
      frio.host.push(await hasta(w, FORMULARIO));
      await w.cerrar();
      w = await abrirChromium(url, perfil());
      frio.chromium.push(await hasta(w, FORMULARIO));
      await w.cerrar();
    }

    // Warm: signed in once before, list cached (host) or session stored (Chromium).
    let w = await abrirHost();
    await entrar(w);
    await w.cerrar();
    w = await abrirChromium(url, perfilFijo);
    await entrar(w);
    await w.cerrar();
    const tibio = { host: [], chromium: [] };
    for (let i = 0; i < rondas; i++) {
      w = await abrirHost();
      tibio.host.push(await hasta(w, LISTA));
      await w.cerrar();
      w = await abrirChromium(url, perfilFijo);
      tibio.chromium.push(await hasta(w, LISTA));
      await w.cerrar();
    }

    const linea = (nombre, d) => {
      const h = mediana(d.host.map((r) => r.ms));
      const c = mediana(d.chromium.map((r) => r.ms));
      const ya = [...d.host, ...d.chromium].filter((r) => r.ya).length;
      const nota = ya
        ? ` (${ya} rounds found it at the first look: upper bound)`
        : "";
      return `  ${nombre}: host ${ms(h)} (${rango(d.host.map((r) => r.ms))}), chromium --app ${ms(c)} (${rango(d.chromium.map((r) => r.ms))}), ratio ${razon(h, c)}${nota}`;
    };
    console.log(
      `start-up, process start → element present (${rondas} rounds, median and lowest–highest)`,
    );
    console.log(linea(`cold → sign-in form (${FORMULARIO})`, frio));
    console.log(linea(`warm → conversation list (${LISTA})`, tibio));
  } else {
    const w = await abrirHost();
    await entrar(w);
    await w.cerrar();
    const c = await abrirChromium(url, perfilFijo);
    await entrar(c);
    await c.cerrar();
  }

  // A long conversation and a long list, then the same page in both windows.
  const { largo, ultimo } = await prepararDatos();
  const rondasLista = Math.max(1, Math.min(rondas, 3));
  // The first host setting is "host"; the others are named after their setting.
  const ventanas = [
    ...ajustes.map((d, i) => [
      i === 0 ? "host" : `host ${d}`,
      () => abrirHost(d),
    ]),
    ["chromium", () => abrirChromium(url, perfilFijo)],
  ];
  const res = Object.fromEntries(ventanas.map(([quien]) => [quien, []]));
  for (let i = 0; i < rondasLista; i++) {
    for (const [quien, abrir] of ventanas) {
      const v = await abrir();
      try {
        await hasta(v, `[data-hilo="${largo}"]`);
        await esperar(1500);
        const lista = await v.correr(DESPLAZAR, ".sidebar .list", false, 40);
        await v.correr(ARRIBA, ".sidebar .list");
        await hasta(v, `[data-hilo="${largo}"]`);
        const apertura = await v.correr(ABRIR, largo, ultimo);
        await esperar(500);
        const cargados = await v.correr(CARGAR_TODO);
        await esperar(500);
        const mensajes = await v.correr(
          DESPLAZAR,
          ".conversation [data-mensajes]",
          true,
          40,
        );
        // The tree's memory once the scrolling has settled (VQUIRA_BENCH_MEMORIA_MS after it; default 8 s, past the host's 5 s look at its size).
        await esperar(Number(process.env.VQUIRA_BENCH_MEMORIA_MS || 8000));
        const memoria = v.memoria();
        res[quien].push({ lista, apertura, cargados, mensajes, memoria });
      } finally {
        await v.cerrar();
      }
    }
  }
  console.log(
    `a list of 500 conversations and a conversation of 300 messages (${rondasLista} rounds; medians, lowest–highest by round)`,
  );
  for (const quien of Object.keys(res)) {
    const r = res[quien];
    const presente = mediana(r.map((x) => x.apertura.presente));
    const pintado = mediana(r.map((x) => x.apertura.pintado));
    console.log(
      `${quien}: open the conversation (click → last message row present) median ${ms(presente)} (${rango(r.map((x) => x.apertura.presente))}), next frame ${ms(pintado)}`,
    );
    console.log(
      lineaCuadros(
        "scroll the conversation list (500 conversations, 40 px a frame)",
        cuadros(r.map((x) => x.lista)),
      ),
    );
    console.log(
      lineaCuadros(
        `scroll the messages (all pages loaded, ${r[0].cargados} rows in the page, 40 px a frame)`,
        cuadros(r.map((x) => x.mensajes)),
      ),
    );
  }
  const mib = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} MiB` : "n/a");
  const memoria = (quien, campo) =>
    mediana(res[quien].map((x) => x.memoria?.[campo]));
  for (const campo of ["rss", "pss"]) {
    const c = memoria("chromium", campo);
    for (const quien of Object.keys(res).filter((q) => q !== "chromium")) {
      const h = memoria(quien, campo);
      const de = (q) =>
        rango(
          res[q].map((x) => x.memoria?.[campo]),
          mib,
        );
      console.log(
        `  memory of the process tree (${campo.toUpperCase()}, 500 conversations listed, the long one open): ${quien} ${mib(h)} (${de(quien)}), chromium --app ${mib(c)} (${de("chromium")}), ratio ${razon(h, c)}`,
      );
    }
  }
  const abrirH = mediana(res.host.map((x) => x.apertura.presente));
  const abrirC = mediana(res.chromium.map((x) => x.apertura.presente));
  console.log(
    `  ratio host/chromium, open the conversation: ${razon(abrirH, abrirC)}`,
  );

  // Opening a 300-message conversation: the first time (nothing of it known: the fetch) and again after
  // another one (its rows known from the visit before), click → last row present and painted.
  const aperturas = { host: [], chromium: [] };
  for (let i = 0; i < rondasLista; i++) {
    for (const [quien, abrir] of [
      ["host", abrirHost],
      ["chromium", () => abrirChromium(url, perfilFijo)],
    ]) {
      const nueva = await conversacionNueva();
      const v = await abrir();
      try {
        await hasta(v, `[data-hilo="${nueva.id}"]`);
        await esperar(1000);
        const traida = await v.correr(ABRIR, nueva.id, nueva.ultimo);
        await esperar(1000);
        await v.correr(ABRIR, largo, ultimo);
        await esperar(1000);
        const conocida = await v.correr(ABRIR, nueva.id, nueva.ultimo);
        aperturas[quien].push({ traida, conocida });
      } finally {
        await v.cerrar();
      }
    }
  }
  console.log(
    `opening a conversation of 300 messages, click → last row present / painted (${rondasLista} rounds, median and lowest–highest)`,
  );
  for (const [nombre, campo] of [
    ["first opening (rows fetched)", "traida"],
    ["opened again after another (rows known)", "conocida"],
  ]) {
    const de = (q, k) => aperturas[q].map((x) => x[campo][k] ?? NaN);
    const linea = (q) =>
      `${q} ${ms(mediana(de(q, "presente")))} (${rango(de(q, "presente"))}) / ${ms(mediana(de(q, "pintado")))} (${rango(de(q, "pintado"))})`;
    console.log(
      `  ${nombre}: ${linea("host")}, ${linea("chromium")}, ratio painted ${razon(mediana(de("host", "pintado")), mediana(de("chromium", "pintado")))}`,
    );
  }

  if (solo !== "listas") {
    // A project conversation of 500 tasks: the first task row, from the click and from the data's arrival.
    const conTareas = await prepararTareas();
    const tareas = { host: [], chromium: [] };
    for (let i = 0; i < rondasLista; i++) {
      for (const [quien, abrir] of [
        ["host", abrirHost],
        ["chromium", () => abrirChromium(url, perfilFijo)],
      ]) {
        const v = await abrir();
        try {
          await hasta(v, `[data-hilo="${conTareas}"]`);
          await esperar(1000);
          tareas[quien].push(await v.correr(ABRIR_TAREAS, conTareas));
        } finally {
          await v.cerrar();
        }
      }
    }
    console.log(
      `a project conversation of 500 tasks, click → first task row (${rondasLista} rounds, median)`,
    );
    const campoT = (quien, campo) =>
      mediana(tareas[quien].map((x) => x[campo] ?? NaN));
    for (const [nombre, campo] of [
      ["from the click", "presente"],
      ["after the tasks arrived", "trasDatos"],
    ]) {
      const h = campoT("host", campo);
      const c = campoT("chromium", campo);
      const de = (q) => rango(tareas[q].map((x) => x[campo] ?? NaN));
      console.log(
        `  ${nombre}: host ${ms(h)} (${de("host")}), chromium --app ${ms(c)} (${de("chromium")}), ratio ${razon(h, c)}`,
      );
    }
    console.log(
      `  task rows in the document: host ${tareas.host[0]?.filas}, chromium ${tareas.chromium[0]?.filas}`,
    );
  }
} finally {
  await relay.cerrar();
  servidor.close();
  for (const d of perfiles) {
    try {
      rmSync(d, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      /* a window still shutting down: the system's temp cleaning takes the rest */
    }
  }
  // Keep-alive connections of the closed windows must not hold the run open.
  setTimeout(() => process.exit(), 1000).unref();
}
