// The short idle run: a minute and a half with the window open, tokens renewed every half minute and the
// gateway killed twice. The long one, with its figures, is the benchmark 80-reposo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { informe, reposar } from './reposo.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

test('the open window renews its token, comes back after each gateway restart and writes little', async () => {
  const r = await reposar({
    build: path.resolve(path.dirname(binario), '..'),
    segundos: 90,
    reinicios: 2,
    intervalo: 3,
  });
  console.log(informe(r));
  assert.equal(r.reinicios, 2);
  for (const m of r.mensajes) {
    assert.notEqual(m.segundos, null, `no message ${m.motivo} showed within a minute`);
    assert.deepEqual([m.perdidos, m.repetidos], [0, 0], `messages ${m.motivo}: missing, shown twice`);
  }
  assert.ok(r.ventanaViva, 'the window still runs');
  // Renewed on every tick of the client's 30-second timer: at least twice in 90 seconds, and once a tick
  // (two auth clients in the page, or one renewing the same session twice, would renew again at once).
  assert.ok(r.renovaciones >= 2, `token renewals: ${r.renovaciones}`);
  assert.equal(r.seguidas, 0, 'token renewals right after another');
  // A loose bound: an idle minute and a half logs a few dozen lines; a loop logging on every heartbeat
  // or retry would write far more.
  const registros = r.archivos.filter((f) => /log|output/.test(f.nombre));
  const escrito = registros.reduce((s, f) => s + (f.fin - f.inicio), 0);
  assert.ok(escrito < 1024 * 1024, `the logs grew by ${escrito} bytes`);
});
