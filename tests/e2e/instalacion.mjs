// An installed copy of this build and a feed offering version B: shared by the update and the
// installed self-test window tests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import http from "node:http";
import {
  cpSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, "VQUIRA_EXE names the host executable");
const build = path.resolve(path.dirname(binario), "..");
const top = path.resolve(
  path.dirname(new URL(import.meta.url).pathname),
  "../..",
);
const firmar = path.join(build, "src/vquira-firmar");

// Installs the program of this build into a fresh home and prepares version B: the same program with
// a file of its own, packed as the update archive and signed (by `claveFirma`, or the trusted key).
export function preparar(nombre) {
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
export async function servir(archivo, firma) {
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
export function procesosDe(ruta) {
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
