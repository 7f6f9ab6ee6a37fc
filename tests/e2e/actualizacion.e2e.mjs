// Self-update with the real program: a copy installed by the install step into a temporary home finds
// a newer version on a feed, downloads and verifies it, swaps its folder and restarts into it; with a
// broken signature it stays as it is and, after three attempts, offers the installer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import http from "node:http";
import {
  cpSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { iniciarSesion } from "./webdriver.mjs";

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, "VQUIRA_EXE names the host executable");
const build = path.resolve(path.dirname(binario), "..");
const top = path.resolve(
  path.dirname(new URL(import.meta.url).pathname),
  "../..",
);
const firmar = path.join(build, "src/vquira-firmar");
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Installs the program of this build into a fresh home and prepares version B: the same program with
// a file of its own, packed as the update archive and signed (by `claveFirma`, or the trusted key).
function preparar(nombre) {
  const casa = mkdtempSync(path.join(tmpdir(), `vquira-${nombre}-`));
  const paquete = path.join(casa, "a.tar.gz");
  execFileSync(path.join(top, "scripts/package"), [build, paquete]);
  const entorno = {
    ...process.env,
    HOME: casa,
    XDG_DATA_HOME: path.join(casa, "datos"),
    VQUIRA_PREFIX: path.join(casa, "local"),
  };
  execFileSync(path.join(top, "scripts/install-app"), [paquete], {
    env: entorno,
  });
  const instalado = path.join(casa, "local/lib/velmo-quira");
  const b = path.join(casa, "b");
  cpSync(instalado, path.join(b, "velmo-quira"), { recursive: true });
  writeFileSync(path.join(b, "velmo-quira/marca-b"), "B");
  const archivo = path.join(casa, "b.tar.gz");
  execFileSync("tar", ["-C", b, "-czf", archivo, "velmo-quira"]);
  const clave = execFileSync(firmar, ["clave", path.join(casa, "claves")])
    .toString()
    .trim();
  const firma = (dir) =>
    execFileSync(firmar, ["firmar", path.join(casa, dir), archivo])
      .toString()
      .trim();
  execFileSync(firmar, ["clave", path.join(casa, "otra")]);
  return { casa, instalado, archivo, clave, firma, entorno };
}

// The feed offers version 9.0.0 once (the copy that restarts finds nothing more) and serves the archive.
async function servir(archivo, firma) {
  const cuenta = { feed: 0, archivo: 0 };
  const servidor = http.createServer((pedido, respuesta) => {
    if (pedido.url === "/latest.json") {
      cuenta.feed++;
      if (cuenta.feed > 1) return respuesta.writeHead(204).end();
      const url = `http://127.0.0.1:${servidor.address().port}/b.tar.gz`;
      respuesta.writeHead(200, { "Content-Type": "application/json" });
      return respuesta.end(
        JSON.stringify({
          version: "9.0.0",
          platforms: { "linux-x86_64": { url, signature: firma } },
        }),
      );
    }
    if (pedido.url === "/b.tar.gz") {
      cuenta.archivo++;
      respuesta.writeHead(200, { "Content-Type": "application/octet-stream" });
      return respuesta.end(readFileSync(archivo));
    }
    respuesta.writeHead(404).end();
  });
  await new Promise((ok) => servidor.listen(0, "127.0.0.1", ok));
  return {
    cuenta,
    url: `http://127.0.0.1:${servidor.address().port}/latest.json`,
    cerrar: () => (servidor.closeAllConnections(), servidor.close()),
  };
}

// Processes running the program at `ruta` (the running image read from /proc).
function procesosDe(ruta) {
  const r = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === ruta) r.push(Number(pid));
    } catch {
      /* gone, or not ours to read */
    }
  }
  return r;
}

test("an installed copy installs a newer signed version and restarts into it", async () => {
  const p = preparar("actualizar");
  const feed = await servir(p.archivo, p.firma("claves"));
  const programa = path.join(p.instalado, "velmo-quira");
  const w = await iniciarSesion(programa, [], {
    HOME: p.casa,
    XDG_DATA_HOME: p.entorno.XDG_DATA_HOME,
    VQUIRA_PRUEBA_ACTUALIZACION_URL: feed.url,
    VQUIRA_PRUEBA_ACTUALIZACION_CLAVE: p.clave,
  });
  try {
    for (
      let i = 0;
      i < 600 && !existsSync(path.join(p.instalado, "marca-b"));
      i++
    )
      await esperar(100);
    assert.ok(
      existsSync(path.join(p.instalado, "marca-b")),
      "version B is in the install folder",
    );
    // The restarted program is B, from the install path, and it looked at the feed again.
    let b = [];
    for (let i = 0; i < 600 && (b.length === 0 || feed.cuenta.feed < 2); i++) {
      await esperar(100);
      b = procesosDe(programa);
    }
    assert.equal(b.length, 1, "one program runs from the install folder");
    assert.equal(feed.cuenta.feed, 2);
    assert.equal(feed.cuenta.archivo, 1);
    assert.deepEqual(
      readdirSync(path.dirname(p.instalado)).sort(),
      ["velmo-quira"],
      "no staging folder left",
    );
    for (const pid of b) process.kill(pid, "SIGTERM");
  } finally {
    await w.cerrar();
    feed.cerrar();
    rmSync(p.casa, { recursive: true, force: true });
  }
});

test("a broken signature installs nothing: three attempts, then the installer link", async () => {
  const p = preparar("firma-rota");
  const feed = await servir(p.archivo, p.firma("otra"));
  const programa = path.join(p.instalado, "velmo-quira");
  const w = await iniciarSesion(programa, [], {
    HOME: p.casa,
    XDG_DATA_HOME: p.entorno.XDG_DATA_HOME,
    VQUIRA_PRUEBA_ACTUALIZACION_URL: feed.url,
    VQUIRA_PRUEBA_ACTUALIZACION_CLAVE: p.clave,
  });
  try {
    await w.esperarA(
      "return !!document.querySelector('.center.update .update-card__acciones button')",
      60000,
    );
    assert.equal(feed.cuenta.archivo, 3);
    const botones = await w.ejecutar(
      "return [...document.querySelectorAll('.update-card__acciones button')].map((b) => b.textContent)",
    );
    assert.equal(botones.length, 2);
    assert.ok(
      !existsSync(path.join(p.instalado, "marca-b")),
      "the installed copy is untouched",
    );
    assert.deepEqual(
      readdirSync(path.dirname(p.instalado)).sort(),
      ["velmo-quira"],
      "no staging folder left",
    );
  } finally {
    await w.cerrar();
    feed.cerrar();
    rmSync(p.casa, { recursive: true, force: true });
  }
});
