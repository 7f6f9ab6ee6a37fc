// The installed self-test with the real program: a hidden window, the page's screen report, the
// folder's files and the exit status, with a local feed that offers nothing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import http from "node:http";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { preparar, procesosDe, servir } from "./instalacion.mjs";

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, "VQUIRA_EXE names the host executable");

let feed;
before(async () => {
  feed = http.createServer((_, respuesta) => respuesta.writeHead(204).end());
  await new Promise((ok) => feed.listen(0, "127.0.0.1", ok));
});
after(() => feed.close());

// A fresh self-test folder: only the marker.
function carpetaNueva(t) {
  const c = mkdtempSync(path.join(tmpdir(), "vquira-autoprueba-"));
  writeFileSync(path.join(c, ".velmo-quira-prueba"), "");
  t.after(() => rmSync(c, { recursive: true, force: true }));
  return c;
}

// Runs one step to its end: the exit status, standard error and the result file (null when absent).
function correr(carpeta, paso, extra = {}, programa = binario) {
  const casa = path.join(carpeta, "..", `${path.basename(carpeta)}-casa`);
  mkdirSync(path.join(casa, "cache"), { recursive: true });
  const hijo = spawn(programa, [], {
    env: {
      ...process.env,
      HOME: casa,
      XDG_DATA_HOME: path.join(casa, "datos"),
      XDG_CACHE_HOME: path.join(casa, "cache"),
      VELMO_QUIRA_PRUEBA: carpeta,
      VELMO_QUIRA_PRUEBA_PASO: paso,
      VQUIRA_PRUEBA_ACTUALIZACION_URL: `http://127.0.0.1:${feed.address().port}/latest.json`,
      ...extra,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errores = "";
  hijo.stderr.on("data", (d) => (errores += d));
  return new Promise((ok) =>
    hijo.on("exit", (estado) => {
      // Whatever the web view kept under the user's data folder.
      const datosWeb = existsSync(path.join(casa, "datos"))
        ? readdirSync(path.join(casa, "datos"), { recursive: true })
        : [];
      rmSync(casa, { recursive: true, force: true });
      const archivo = path.join(carpeta, `resultado-${paso}.json`);
      let resultado = null;
      try {
        resultado = JSON.parse(readFileSync(archivo, "utf8"));
      } catch {
        /* absent or not ours */
      }
      ok({ estado, errores, resultado, datosWeb });
    }),
  );
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const preferencias = (c) =>
  JSON.parse(readFileSync(path.join(c, "datos/preferencias.json"), "utf8"));

test("first use on a fresh folder passes; a second first use and a changed theme fail", async (t) => {
  const c = carpetaNueva(t);
  const primero = await correr(c, "primer-uso");
  assert.equal(primero.estado, 0, primero.errores);
  assert.deepEqual(primero.datosWeb, [], "no web data kept");
  const prefs = preferencias(c);
  assert.deepEqual(Object.keys(prefs), [
    "avisos",
    "idioma",
    "instalacion",
    "tema",
  ]);
  assert.match(prefs.instalacion, /^[0-9a-f]{64}$/);
  assert.deepEqual(primero.resultado, {
    actualizacion_disponible: null,
    canal: primero.resultado.canal,
    canal_consultado: true,
    ok: true,
    pantalla: "entrar",
    preferencias: prefs,
    sin_sesion: true,
    version: "0.1.0",
  });
  assert.equal(
    readFileSync(path.join(c, "resultado-primer-uso.json"), "utf8"),
    JSON.stringify(primero.resultado, null, 2) + "\n",
  );

  const reabrir = await correr(c, "reabrir");
  assert.equal(reabrir.estado, 0, reabrir.errores);
  assert.equal(reabrir.resultado.ok, true);

  const otra = await correr(c, "primer-uso");
  assert.equal(otra.estado, 1);
  assert.deepEqual(otra.resultado, { error: "carpeta_ya_usada", ok: false });

  writeFileSync(
    path.join(c, "datos/preferencias.json"),
    JSON.stringify({ ...prefs, tema: "light-default" }),
  );
  const cambiado = await correr(c, "reabrir");
  assert.equal(cambiado.estado, 1);
  assert.equal(cambiado.resultado.ok, false);
  assert.equal(cambiado.resultado.pantalla, "entrar");
});

test("reopening a fresh folder fails; so does a build for another feed", async (t) => {
  const fresca = await correr(carpetaNueva(t), "reabrir");
  assert.equal(fresca.estado, 1);
  assert.equal(fresca.resultado.ok, false);

  const canal = await correr(carpetaNueva(t), "primer-uso", {
    VQUIRA_PRUEBA_CANAL: "https://otro.invalid/latest.json",
  });
  assert.equal(canal.estado, 1);
  assert.deepEqual(canal.resultado, { error: "canal_incorrecto", ok: false });
});

test("a page that never shows a known screen gives sin_formulario", async (t) => {
  // A shortened poll: the page is given no chance to report before the check ends.
  const r = await correr(carpetaNueva(t), "primer-uso", {
    VQUIRA_PRUEBA_LECTURAS: "0",
  });
  assert.equal(r.estado, 1);
  assert.equal(r.resultado.pantalla, "sin_formulario");
  assert.equal(r.resultado.ok, false);
});

test("a result file planted as a link is never written through", async (t) => {
  const c = carpetaNueva(t);
  const fuera = carpetaNueva(t);
  const blanco = path.join(fuera, "robado.json");
  symlinkSync(blanco, path.join(c, "resultado-primer-uso.json"));
  const r = await correr(c, "primer-uso");
  assert.equal(r.estado, 1);
  // The graphics stack may have its own lines; the program's is the last.
  assert.match(r.errores, /(^|\n)resultado_redirigido\n$/);
  assert.ok(!existsSync(blanco), "nothing written through the link");
});

test("the update step records its start, installs B and the restarted B writes the result", async (t) => {
  const p = preparar("autoprueba");
  t.after(() => rmSync(p.casa, { recursive: true, force: true }));
  const programa = path.join(p.instalado, "velmo-quira");
  const c = carpetaNueva(t);
  const primero = await correr(c, "primer-uso", {}, programa);
  assert.equal(primero.estado, 0, primero.errores);

  // The self-test's page has no update commands: the step's own check is the feed's only visitor.
  const b = await servir(p.archivo, p.firma("claves"));
  t.after(() => b.cerrar());
  const r = await correr(
    c,
    "actualizar",
    {
      VQUIRA_PRUEBA_ACTUALIZACION_URL: b.url,
      VQUIRA_PRUEBA_ACTUALIZACION_CLAVE: p.clave,
    },
    programa,
  );
  assert.equal(r.estado, 0, r.errores);
  assert.deepEqual(
    JSON.parse(
      readFileSync(path.join(c, "resultado-actualizar-inicio.json"), "utf8"),
    ),
    { desde: "0.1.0", hacia: "9.0.0", preferencias: preferencias(c) },
  );
  assert.ok(existsSync(path.join(p.instalado, "marca-b")), "B is installed");
  // The restarted B runs the step again, finds nothing newer and writes the final result.
  const final = path.join(c, "resultado-actualizar.json");
  for (let i = 0; i < 600 && !existsSync(final); i++) await esperar(100);
  const resultado = JSON.parse(readFileSync(final, "utf8"));
  assert.equal(resultado.ok, true);
  assert.equal(resultado.actualizacion_disponible, null);
  assert.equal(b.cuenta.feed, 2);
  assert.equal(b.cuenta.archivo, 1);
  for (let i = 0; i < 100 && procesosDe(programa).length > 0; i++)
    await esperar(100);
  assert.deepEqual(
    procesosDe(programa),
    [],
    "B ended after writing its result",
  );
});
