// Closing the only window ends the program cleanly whatever still runs: here a model download that a
// local server keeps feeding slowly, so progress events are still coming when the window goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { iniciarSesion } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

test('closing the window during a download ends the program with status 0', async () => {
  const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-cierre-'));
  let enviados = 0;
  const servidor = http.createServer((_pedido, respuesta) => {
    // Far more than will ever be sent: the download never ends on its own.
    respuesta.writeHead(200, { 'Content-Length': String(1 << 30) });
    const goteo = setInterval(() => {
      respuesta.write(Buffer.alloc(4096));
      enviados += 4096;
    }, 50);
    respuesta.on('close', () => clearInterval(goteo));
  });
  await new Promise((ok) => servidor.listen(0, '127.0.0.1', ok));
  const estado = path.join(carpeta, 'estado');
  // The driver kills what it started when its session goes; the program runs one level below, so its
  // own exit status is what the test reads.
  const envoltorio = path.join(carpeta, 'envoltorio');
  writeFileSync(
    envoltorio,
    '#!/bin/sh\n( "$VQUIRA_REAL" "$@"; echo $? > "$VQUIRA_ESTADO.tmp"; mv "$VQUIRA_ESTADO.tmp" "$VQUIRA_ESTADO" ) &\nwait\n',
    { mode: 0o755 },
  );
  const w = await iniciarSesion(envoltorio, [], {
    VQUIRA_REAL: binario,
    VQUIRA_ESTADO: estado,
    XDG_DATA_HOME: path.join(carpeta, 'datos'),
    VQUIRA_PRUEBA_MODELO_URL: `http://127.0.0.1:${servidor.address().port}/modelo.bin`,
  });
  try {
    await w.esperarA("return document.readyState === 'complete'");
    await w.ejecutar(`window.__VQUIRA__.invoke('plugin:event|listen', { event: 'vquira_modelo_avance',
        target: { kind: 'Any' }, handler: window.__VQUIRA__.transformCallback(() => {}) });
      window.__VQUIRA__.invoke('vquira_modelo_bajar').catch(() => {});`);
    while (enviados < 64 * 1024) await esperar(50);
    // Not awaited: a program that hangs never answers the driver, and the watchdog below must decide.
    w.cerrarVentana().catch(() => {});
    // A generous watchdog: a hang fails here instead of holding the suite.
    for (let i = 0; i < 600 && !existsSync(estado); i++) await esperar(100);
    assert.ok(existsSync(estado), 'the program is still running a minute after its window closed');
    assert.equal(readFileSync(estado, 'utf8').trim(), '0');
  } finally {
    await w.cerrar();
    servidor.closeAllConnections();
    servidor.close();
    rmSync(carpeta, { recursive: true, force: true });
  }
});
