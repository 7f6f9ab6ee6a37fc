// The speech commands through the real window: status, and transcription calls refused by the WAV check
// on the main thread or by the model check on a worker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { iniciarSesion } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

const enPagina = (expr) => `const listo = arguments[arguments.length - 1];
  Promise.resolve().then(() => ${expr}).then((v) => listo({ ok: true, v }), (e) => listo({ ok: false, e: String(e) }));`;

// A 0.1 s WAV file in the accepted format, built in the page.
const wav = `(() => { const b = new ArrayBuffer(44 + 3200); const v = new DataView(b);
  const t = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
  t(0, 'RIFF'); v.setUint32(4, 36 + 3200, true); t(8, 'WAVEfmt '); v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, 16000, true); v.setUint32(28, 32000, true);
  v.setUint16(32, 2, true); v.setUint16(34, 16, true); t(36, 'data'); v.setUint32(40, 3200, true);
  return new Uint8Array(b); })()`;

test('speech commands in the host window', async () => {
  const datos = mkdtempSync(path.join(tmpdir(), 'vquira-voz-'));
  const w = await iniciarSesion(binario, [], { XDG_DATA_HOME: datos });
  try {
    await w.esperarA("return document.readyState === 'complete'");
    const casos = [
      [`invoke('vquira_modelo_estado')`, { ok: true, v: false }],
      [`invoke('vquira_transcribir', {})`, { ok: false, e: 'audio_invalido' }],
      [`invoke('vquira_transcribir', new Uint8Array([82, 73, 70, 70]))`, { ok: false, e: 'audio_invalido' }],
      [`invoke('vquira_transcribir', ${wav})`, { ok: false, e: 'huella_modelo' }],
    ];
    for (const [llamada, esperado] of casos) {
      assert.deepEqual(await w.asincrono(enPagina(`window.__VQUIRA__.${llamada}`)), esperado, llamada);
    }
  } finally {
    await w.cerrar();
    rmSync(datos, { recursive: true, force: true });
  }
});
