// The task report saved by the real window: the PDF lands in the Downloads folder of the window's home
// under the host's name, a second export never overwrites the first, and a Downloads folder that
// cannot be written gives the error band with no file left behind.
// Runs after archivos.e2e.mjs (name order), which leaves Ana signed in; signs in otherwise.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import {
  chmodSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { abrirConversacion, comoServicio, iniciarSesion, relevo } from "./webdriver.mjs";

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, "VQUIRA_EXE names the host executable");
assert.ok(
  process.env.VQUIRA_BACKEND_URL,
  "the local backend runs (VQUIRA_BACKEND_URL)",
);
const FARO = "d0000000-0000-4000-8000-000000000004";

after(async () => {
  const r = await comoServicio("/__test/reset");
  assert.equal(r.status, 204, "the test backend goes back to its seed");
});

// A band that was not there before the click (an old one is marked as seen), once the work is over.
const BANDA = `const b = document.querySelector('.pdf-dialog .vq-banda:not([data-vista])');
  return b && !document.querySelector('.pdf-dialog button[data-principal]').disabled && b.getAttribute('role') + '|' + b.textContent`;

/** A window whose home is `casa`, signed in as Ana, with the report dialog of "Proyecto Faro" open. */
async function ventanaConInforme(casa) {
  const w = await iniciarSesion(binario, [], { HOME: casa });
  await abrirConversacion(w, FARO);
  await w.esperarA(
    `return document.querySelector('.conversation button[aria-label="Exportar PDF"]')`,
    30000,
  );
  await w.ejecutar(
    `document.querySelector('.conversation button[aria-label="Exportar PDF"]').click()`,
  );
  await w.esperarA(
    "return document.querySelector('.pdf-dialog button[data-principal]')",
    30000,
  );
  return w;
}

async function exportar(w) {
  await w.ejecutar(`
    document.querySelector('.pdf-dialog .vq-banda')?.setAttribute('data-vista', '');
    document.querySelector('.pdf-dialog button[data-principal]').click();`);
  return String(await w.esperarA(BANDA, 120000)).split("|");
}

test("two exports land side by side in Downloads, each under its own name", async () => {
  const casa = mkdtempSync(path.join(tmpdir(), "vquira-casa-"));
  const descargas = path.join(casa, "Downloads");
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  const w = await ventanaConInforme(casa);
  try {
    const nombres = [];
    for (let i = 0; i < 2; i++) {
      const [rol, texto] = await exportar(w);
      assert.equal(rol, "status", texto);
      const m = /^Guardado en Descargas: (Velmo-Quira-(\d+)-(\d+)\.pdf)$/.exec(
        texto,
      );
      assert.ok(m, texto);
      // The process id in the name is the window's own.
      assert.equal(
        path.basename(readlinkSync(`/proc/${m[2]}/exe`)),
        path.basename(binario),
      );
      nombres.push(m[1]);
      if (i === 0)
        writeFileSync(
          path.join(casa, "primero"),
          readFileSync(path.join(descargas, m[1])),
        );
    }
    assert.notEqual(nombres[0], nombres[1]);
    assert.deepEqual(readdirSync(descargas).sort(), [...nombres].sort());
    assert.deepEqual(
      readFileSync(path.join(descargas, nombres[0])),
      readFileSync(path.join(casa, "primero")),
    );
    for (const n of nombres) {
      const info = execFileSync("pdfinfo", [path.join(descargas, n)], {
        encoding: "utf8",
      });
      assert.match(info, /^Page size:\s+595\.2\d x 841\.8\d pts \(A4\)$/m);
      assert.ok(Number(/^Pages:\s+(\d+)$/m.exec(info)[1]) >= 2, info);
    }
  } finally {
    await w.cerrar();
    await r.cerrar();
    rmSync(casa, { recursive: true, force: true });
  }
});

test("a Downloads folder that cannot be written: the error band, and no file", async (t) => {
  const casa = mkdtempSync(path.join(tmpdir(), "vquira-casa-"));
  const descargas = path.join(casa, "Downloads");
  mkdirSync(descargas);
  chmodSync(descargas, 0o555);
  // Permission bits do not stop root: the folder is made immutable instead, where the system allows it.
  let inmutable = false;
  if (process.getuid?.() === 0)
    inmutable = spawnSync("chattr", ["+i", descargas]).status === 0;
  const escribible =
    spawnSync("sh", ["-c", `touch '${descargas}/x' && rm '${descargas}/x'`])
      .status === 0;
  if (escribible) {
    chmodSync(descargas, 0o755);
    rmSync(casa, { recursive: true, force: true });
    t.skip("this user can write into any folder here");
    return;
  }
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  const w = await ventanaConInforme(casa);
  try {
    const [rol, texto] = await exportar(w);
    assert.equal(rol, "alert");
    assert.equal(
      texto,
      "No se pudo generar el PDF. Revisá la conexión y volvé a intentarlo.",
    );
    assert.deepEqual(readdirSync(descargas), []);
    // The dialog stays open with its options for another try.
    assert.equal(
      await w.ejecutar(
        "return !!document.querySelector('.pdf-dialog .pdf-sections input:checked')",
      ),
      true,
    );
  } finally {
    await w.cerrar();
    await r.cerrar();
    if (inmutable) spawnSync("chattr", ["-i", descargas]);
    chmodSync(descargas, 0o755);
    rmSync(casa, { recursive: true, force: true });
  }
});
