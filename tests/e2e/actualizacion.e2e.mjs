// Self-update with the real program: a copy installed by the install step into a temporary home finds
// a newer version on a feed, downloads and verifies it, swaps its folder and restarts into it; with a
// broken signature it stays as it is and, after three attempts, offers the installer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { iniciarSesion } from "./webdriver.mjs";
import { preparar, procesosDe, servir } from "./instalacion.mjs";

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Version A installed into a home of its own, a feed offering B signed with `firmante`'s key, and A started
// from its install path against that feed.
async function abrirInstalado(nombre, firmante) {
  const p = preparar(nombre);
  const feed = await servir(p.archivo, p.firma(firmante));
  const programa = path.join(p.instalado, "velmo-quira");
  const w = await iniciarSesion(programa, [], {
    HOME: p.casa,
    XDG_DATA_HOME: p.entorno.XDG_DATA_HOME,
    VQUIRA_PRUEBA_ACTUALIZACION_URL: feed.url,
    VQUIRA_PRUEBA_ACTUALIZACION_CLAVE: p.clave,
  });
  return { p, feed, programa, w };
}

test("an installed copy installs a newer signed version and restarts into it", async () => {
  const { p, feed, programa, w } = await abrirInstalado("actualizar", "claves");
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
  const { p, feed, w } = await abrirInstalado("firma-rota", "otra");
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
