// A voice note through the real window: recorded from the web view's simulated microphone with the
// composer's button, sent to the local backend, transcribed on a generated model in the host, its
// transcript stored on the message and shown under the note.
// Runs after app.e2e.mjs (name order), which needs the first start signed out.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { abrirConversacion, comoServicio, iniciarSesion, relevo } from './webdriver.mjs';
import { detener, grabarHasta, modeloDePrueba, NOTA_MAS_RECIENTE } from './notas.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');
assert.ok(process.env.VQUIRA_BACKEND_URL, 'the local backend runs (VQUIRA_BACKEND_URL)');
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';
const ANA_ID = '5a000000-0000-4000-8000-000000000001';

after(async () => {
  const r = await comoServicio('/__test/reset');
  assert.equal(r.status, 204, 'the test backend goes back to its seed');
});

test('a note recorded in the window is sent, and its transcript stored on it and shown', async () => {
  const datos = mkdtempSync(path.join(tmpdir(), 'vquira-nota-'));
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  const w = await iniciarSesion(binario, [], { ...modeloDePrueba(datos), VQUIRA_PRUEBA_CAPTURA: '1' });
  try {
    await abrirConversacion(w, ANA_CARLA);
    const antes = await grabarHasta(w, 2);
    await detener(w);
    await w.esperarA(
      `return document.querySelectorAll('.conversation .voice-message').length > ${antes} &&
              ${NOTA_MAS_RECIENTE}.querySelector('.voz__texto')`,
      120000,
    );
    const mostrado = await w.ejecutar(`return ${NOTA_MAS_RECIENTE}.querySelector('.voz__texto').textContent`);
    assert.equal(await w.ejecutar("return document.querySelectorAll('.toast').length"), 0, 'no error shown');

    const respuesta = await comoServicio(
      '/rest/v1/chat_messages?select=sender_id,message_type,metadata' +
        `&thread_id=eq.${ANA_CARLA}&metadata->>voice_note=eq.true&order=created_at.desc`,
      { metodo: 'GET' },
    );
    assert.equal(respuesta.status, 200);
    const notas = await respuesta.json();
    assert.equal(notas.length, 1, 'one note stored');
    const [{ sender_id, metadata: m }] = notas;
    assert.equal(sender_id, ANA_ID);
    assert.equal(m.uploading ?? false, false, 'the upload finished');
    assert.ok(m.duration_ms >= 2000 && m.duration_ms < 60000, `duration ${m.duration_ms} ms`);
    // The recorder's file: the header and 16-bit samples at 16 kHz, as many as the rounded duration says.
    assert.ok(
      Math.abs(m.file_size - 44 - 32 * m.duration_ms) <= 16,
      `${m.file_size} bytes, ${m.duration_ms} ms`,
    );
    assert.equal(typeof m.transcript, 'string');
    assert.notEqual(m.transcript, '');
    assert.equal(m.transcript, m.transcript.trim());
    assert.equal(mostrado, m.transcript, 'the window shows the stored text');
    assert.match(m.transcript_lang, /^[a-z]{2,3}$/);
  } finally {
    await w.cerrar();
    await r.cerrar();
    rmSync(datos, { recursive: true, force: true });
  }
});
