// The idle run: a local backend of its own and the real host window, signed in with a conversation open
// and realtime connected, left alone for a while. Access tokens live two minutes, so the window renews
// its token every half minute (a day of renewals in an hour). The gateway is killed and started again a
// few times; before and after each kill another client writes a message, which must show in the window.
// Memory of every process and the size of every file the run writes are sampled throughout.
//
//   node tests/reposo/reposo.mjs BUILD   (VQUIRA_REPOSO_MINUTOS, default 30; VQUIRA_REPOSO_REINICIOS)
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirConversacion, iniciarSesion, relevo } from '../e2e/webdriver.mjs';
import { filasArchivos, filasMemoria, nombrePostgres, tablaArchivos, tablaMemoria } from './cifras.mjs';
import { bytes, descendientes, procesos, pssMiB } from './procesos.mjs';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';
// Long enough that a renewal missed while the gateway restarts is harmless, short enough that every
// tick of the client's renewal timer (30 s) renews, and only once: the client renews a token with fewer
// than four ticks (120 s) left, which a fresh 120-s token already has, so with 120 s every tick renewed
// twice in a row.
const VIDA_DEL_TOKEN = 125;
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// A POST on a connection of its own: a connection kept from before a gateway restart is dead, and a
// request sent on it would fail without reaching the new gateway.
function publicar(url, cabeceras, cuerpo) {
  return new Promise((ok, mal) => {
    const pedido = http.request(url, { method: 'POST', headers: cabeceras, agent: false }, (r) => {
      r.resume();
      r.on('end', () => ok(r.statusCode));
    });
    pedido.on('error', mal);
    pedido.end(cuerpo);
  });
}

// The export lines backend-up leaves in STATE/env.
function entornoDe(estado) {
  const e = {};
  for (const linea of readFileSync(path.join(estado, 'env'), 'utf8').split('\n')) {
    const m = /^export (\w+)=(.*)$/.exec(linea);
    if (m) e[m[1]] = m[2].replace(/^'(.*)'$/, '$1');
  }
  return e;
}

// The processes to watch: the window (found by the log path only it and its children carry), its web
// processes, the gateway now running and the database's.
function vigilados(anfitrion, estado, pgdata) {
  const lista = procesos();
  const fuera = [];
  const mirar = (p, nombre) => {
    const mib = pssMiB(p.pid);
    if (mib !== null) fuera.push({ nombre, pid: p.pid, mib });
  };
  const host = lista.find((p) => p.pid === anfitrion);
  if (host) {
    mirar(host, 'window (host)');
    for (const p of descendientes(anfitrion, lista)) mirar(p, p.programa || 'window child');
  }
  const gateway = Number(readFileSync(path.join(estado, 'gateway.pid'), 'utf8'));
  const g = lista.find((p) => p.pid === gateway);
  if (g) mirar(g, 'gateway');
  let postmaster = 0;
  try {
    postmaster = Number(readFileSync(path.join(pgdata, 'postmaster.pid'), 'utf8').split('\n')[0]);
  } catch {
    /* stopped */
  }
  const pm = lista.find((p) => p.pid === postmaster);
  if (pm) {
    mirar(pm, 'postgres');
    for (const p of descendientes(postmaster, lista)) mirar(p, nombrePostgres(p.ordenes));
  }
  return fuera;
}

function hostDeLaVentana(registro) {
  for (const p of procesos()) {
    if (p.programa !== 'velmo-quira') continue;
    try {
      if (readFileSync(`/proc/${p.pid}/environ`, 'utf8').split('\0').includes(`VQUIRA_REGISTRO=${registro}`))
        return p.pid;
    } catch {
      /* gone */
    }
  }
  return null;
}

/**
 * Runs for `segundos`, killing the gateway `reinicios` times at even intervals, sampling every
 * `intervalo` seconds. Returns the figures: memory and file rows, the messages with the seconds each
 * took to show (null: never showed), the restarts made and the token renewals the gateway answered (and how
 * many came right after another).
 */
export async function reposar({ build, segundos, reinicios, intervalo, avisar = () => {} }) {
  const binario = path.join(build, 'src/velmo-quira');
  const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-reposo-'));
  const estado = path.join(carpeta, 'backend');
  const registro = path.join(carpeta, 'ventana.log');
  const envoltorio = path.join(carpeta, 'ventana.sh');
  // The window's own output goes to a file of the run, whose growth is measured like the others.
  writeFileSync(envoltorio, '#!/bin/sh\nexec "$VQUIRA_REAL" "$@" >>"$VQUIRA_REGISTRO" 2>&1\n', { mode: 0o755 });
  let relay;
  let w;
  let muestreo;
  try {
    execFileSync(path.join(raiz, 'scripts/backend-up'), ['--throwaway', estado, build], {
      env: { ...process.env, VQUIRA_GATEWAY_ARGS: `--jwt-exp ${VIDA_DEL_TOKEN}` },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const entorno = entornoDe(estado);
    const pgdata = readFileSync(path.join(estado, 'pgdata-path'), 'utf8').trim();
    const servicio = entorno.VQUIRA_SERVICE_KEY;
    relay = await relevo(new URL(entorno.VQUIRA_BACKEND_URL));

    w = await iniciarSesion(envoltorio, [], {
      VQUIRA_REAL: realpathSync(binario),
      VQUIRA_REGISTRO: registro,
      XDG_DATA_HOME: path.join(carpeta, 'datos'),
      XDG_CACHE_HOME: path.join(carpeta, 'cache'),
    });
    // A session a test before left in the keyring belongs to another backend: start signed out.
    await w.esperarA("return document.querySelector('.sidebar .thread') || document.querySelector('.login form')", 60000);
    if (!(await w.ejecutar("return !!document.querySelector('.login form')"))) {
      await w.asincrono(
        "window.__VQUIRA__.invoke('vquira_sesion_borrar').then(() => arguments[arguments.length - 1](true))",
      );
      await w.navegar(await w.url());
    }
    await abrirConversacion(w, ANA_CARLA);
    await w.esperarA("return document.querySelector('.conversation textarea')", 30000);
    const anfitrion = hostDeLaVentana(registro);
    if (!anfitrion) throw new Error('the window process was not found');

    const archivos = {
      'gateway log': path.join(estado, 'gateway.log'),
      'database log': path.join(pgdata, 'server.log'),
      'window output': registro,
      'window data folder': path.join(carpeta, 'datos'),
      'window cache folder': path.join(carpeta, 'cache'),
      'database WAL (pg_wal)': path.join(pgdata, 'pg_wal'),
      'database tables (base)': path.join(pgdata, 'base'),
      'gateway upload spool': path.join(entorno.VQUIRA_STORAGE_DIR, '.spool'),
    };
    const inicio = Date.now();
    const muestras = [];
    const muestrear = () => {
      const horas = (Date.now() - inicio) / 3600e3;
      muestras.push({
        horas,
        procesos: vigilados(anfitrion, estado, pgdata),
        archivos: Object.fromEntries(Object.entries(archivos).map(([n, r]) => [n, bytes(r)])),
      });
    };
    muestrear();
    muestreo = setInterval(muestrear, intervalo * 1000);

    const mensajes = [];
    // Another person writes (the service key stands for their client).
    const escribir = async (texto) => {
      const respuesta = await publicar(
        `${entorno.VQUIRA_BACKEND_URL}/rest/v1/chat_messages`,
        { apikey: servicio, Authorization: `Bearer ${servicio}`, 'Content-Type': 'application/json' },
        JSON.stringify({
          thread_id: ANA_CARLA,
          sender_id: CARLA,
          sender_name: 'Carla Ruiz',
          message_type: 'text',
          content: texto,
        }),
      );
      if (respuesta !== 201) throw new Error(`writing "${texto}": ${respuesta}`);
    };
    // How many bubbles of the open conversation hold each text.
    const veces = (textos) =>
      w.ejecutar(
        `return arguments[0].map((t) => [...document.querySelectorAll('.conversation .bubble')]
           .filter((b) => b.textContent.includes(t)).length)`,
        textos,
      );
    const visibles = async (textos, ms) => {
      const fin = Date.now() + ms;
      for (;;) {
        const v = await veces(textos).catch(() => []);
        if (v.length === textos.length && v.every((n) => n > 0)) return true;
        if (Date.now() > fin) return false;
        await esperar(100);
      }
    };
    // One message, which must show once within a minute. Right after a restart the window is still
    // reconnecting, and what is written before its channels are joined again reaches it only with the
    // next change (the client library resubscribes; the interface reloads on events, not on rejoins):
    // then another is written every few seconds until one shows, and all of them must show once.
    const mensaje = async (motivo, { tras = false } = {}) => {
      const desde = Date.now();
      const escritos = [];
      let segundos = null;
      while (segundos === null && Date.now() - desde < 60000) {
        const texto = `Reposo ${motivo} #${escritos.length + 1} ${Date.now()}`;
        await escribir(texto);
        escritos.push(texto);
        const plazo = tras ? 3000 : 60000 - (Date.now() - desde);
        if (await visibles([texto], plazo)) segundos = (Date.now() - desde) / 1000;
        else if (!tras) break;
      }
      if (segundos !== null) await visibles(escritos, 15000);
      const cuentas = await veces(escritos).catch(() => escritos.map(() => 0));
      const m = {
        motivo,
        segundos,
        escritos: escritos.length,
        perdidos: cuentas.filter((n) => n === 0).length,
        repetidos: cuentas.filter((n) => n > 1).length,
      };
      mensajes.push(m);
      avisar(
        `${motivo}: ${segundos === null ? 'nothing showed' : `showed after ${segundos.toFixed(1)} s`}` +
          ` (${m.escritos} written, ${m.perdidos} missing, ${m.repetidos} twice)`,
      );
    };

    await mensaje('at the start');
    let hechos = 0;
    for (let k = 1; k <= reinicios; k++) {
      const cuando = inicio + (segundos * 1000 * k) / (reinicios + 1);
      while (Date.now() < cuando) await esperar(Math.min(1000, cuando - Date.now()));
      await mensaje(`before restart ${k}`);
      execFileSync(path.join(raiz, 'scripts/backend-restart'), [estado, 'gateway'], { stdio: 'inherit' });
      hechos++;
      await mensaje(`after restart ${k}`, { tras: true });
    }
    while (Date.now() < inicio + segundos * 1000) await esperar(1000);
    await mensaje('at the end');
    clearInterval(muestreo);
    muestreo = undefined;
    muestrear();

    const lineas = readFileSync(path.join(estado, 'gateway.log'), 'utf8').split('\n');
    // Sign-in and renewals, as the gateway answered them.
    const tokens = lineas
      .filter((l) => l.includes('"path":"/auth/v1/token"') && l.includes('"status":200'))
      .map((l) => Date.parse(JSON.parse(l).t));
    const renovaciones = tokens.length - 1;
    // Ticks are 30 s apart: a token answer within 2 s of the one before is a second renewal of that tick.
    const seguidas = tokens.filter((t, i) => i > 0 && t - tokens[i - 1] < 2000).length;
    return {
      minutos: (Date.now() - inicio) / 60e3,
      memoria: filasMemoria(muestras),
      archivos: filasArchivos(muestras),
      mensajes,
      reinicios: hechos,
      renovaciones,
      seguidas,
      ventanaViva: vigilados(anfitrion, estado, pgdata).some((p) => p.nombre === 'window (host)'),
    };
  } finally {
    if (muestreo) clearInterval(muestreo);
    await w?.cerrar();
    await relay?.cerrar();
    execFileSync(path.join(raiz, 'scripts/backend-down'), [estado], { stdio: 'ignore' });
    rmSync(carpeta, { recursive: true, force: true });
  }
}

export function informe(r) {
  const suma = (f) => r.mensajes.reduce((s, m) => s + f(m), 0);
  const tiempos = r.mensajes.filter((m) => m.segundos !== null).map((m) => m.segundos);
  return [
    `idle run: ${r.minutos.toFixed(1)} min, gateway restarts ${r.reinicios}, token renewals ${r.renovaciones}` +
      ` (${r.seguidas} right after another)`,
    `messages from another client: ${suma((m) => m.escritos)} written, ${suma((m) => m.perdidos)} lost, ` +
      `${suma((m) => m.repetidos)} shown twice, slowest ${tiempos.length ? Math.max(...tiempos).toFixed(1) : '-'} s`,
    ...r.mensajes.map(
      (m) =>
        `  ${m.motivo.padEnd(20)} ${m.segundos === null ? 'nothing showed' : `${m.segundos.toFixed(1).padStart(5)} s`}` +
        ` (${m.escritos} written)`,
    ),
    tablaMemoria(r.memoria),
    tablaArchivos(r.archivos),
  ].join('\n');
}

if (process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const build = path.resolve(process.argv[2] ?? path.join(raiz, 'build-test'));
  const minutos = Number(process.env.VQUIRA_REPOSO_MINUTOS ?? 30);
  const reinicios = Number(process.env.VQUIRA_REPOSO_REINICIOS ?? Math.max(1, Math.round(minutos / 6)));
  const r = await reposar({
    build,
    segundos: minutos * 60,
    reinicios,
    intervalo: Math.max(5, Math.min(30, (minutos * 60) / 120)),
    avisar: (t) => console.log(`  ${t}`),
  });
  console.log(informe(r));
  const fallos = r.mensajes.filter((m) => m.segundos === null || m.perdidos > 0 || m.repetidos > 0).length;
  process.exit(fallos === 0 && r.ventanaViva ? 0 : 1);
}
