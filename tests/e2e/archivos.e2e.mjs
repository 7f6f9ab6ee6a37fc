// Attaching files in the real window against the local backend: real files chosen through the composer's
// file input, the upload, the card with the picture drawn from its signed address (so the
// content policy admits what the backend hands out), and the file button opening its address through
// the host's link command.
// A view under WebDriver never emits its file-chooser request (the driver answers every chooser itself,
// with the files it was given), so the files go in through the driver; the window's own chooser wiring is
// tested on a plain view in archivos_test.cpp.
// Runs after app.e2e.mjs (name order), which needs the first start signed out; it leaves Ana signed in.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { abrirConversacion, comoServicio, iniciarSesion, relevo } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');
assert.ok(process.env.VQUIRA_BACKEND_URL, 'the local backend runs (VQUIRA_BACKEND_URL)');
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';

after(async () => {
  const r = await comoServicio('/__test/reset');
  assert.equal(r.status, 204, 'the test backend goes back to its seed');
});

// A 2×2 opaque PNG and a one-page PDF.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGO4YGAARAwQCgAjzgTBL1P/5wAAAABJRU5ErkJggg==',
  'base64',
);
const PDF = '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Count 0/Kids[]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n';

async function rest(ruta) {
  const r = await comoServicio(`/rest/v1/${ruta}`, { metodo: 'GET' });
  assert.ok(r.ok, `${ruta}: ${r.status}`);
  return r.json();
}

test('a picture and a PDF attached through the composer show as cards; the PDF opens', async () => {
  const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-adjuntos-'));
  const marca = Date.now();
  const foto = path.join(carpeta, `foto-${marca}.png`);
  const informe = path.join(carpeta, `informe-${marca}.pdf`);
  writeFileSync(foto, PNG);
  writeFileSync(informe, PDF);
  // A stand-in for the browser that records the address it is given.
  const abiertos = path.join(carpeta, 'abiertos');
  const abridor = path.join(carpeta, 'abrir');
  writeFileSync(abridor, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${abiertos}'\n`);
  chmodSync(abridor, 0o755);

  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  const w = await iniciarSesion(binario, [], { VQUIRA_PRUEBA_ABRIDOR: abridor });
  try {
    await abrirConversacion(w, ANA_CARLA);
    await w.esperarA("return document.querySelector('.conversation button[aria-label=\"Adjuntar archivo\"]')", 30000);
    await w.escribir('.conversation input[type=file][data-prueba="adjuntar-archivo"]', `${foto}\n${informe}`);

    // The picture is drawn: its signed address was loaded by the view.
    const nombreFoto = path.basename(foto);
    await w.esperarA(
      `const i = [...document.querySelectorAll('.conversation .attachment img')].find((i) => i.alt === ${JSON.stringify(nombreFoto)});
       return i && i.complete && i.naturalWidth > 0`,
      60000,
    );
    const nombreInforme = path.basename(informe);
    const boton = `[...document.querySelectorAll('.conversation .attachment__archivo')].find((b) => b.textContent.includes(${JSON.stringify(nombreInforme)}))`;
    // The card stays disabled while its upload ends; a click before that does nothing.
    await w.esperarA(`return !!${boton} && !${boton}.disabled`, 60000);

    const guardados = await rest(`chat_messages?select=id,metadata&thread_id=eq.${ANA_CARLA}&order=created_at.desc&limit=10`);
    const nombres = guardados.map((m) => m.metadata?.file_name).filter(Boolean);
    assert.ok(nombres.includes(nombreFoto) && nombres.includes(nombreInforme), `stored: ${nombres}`);

    await w.ejecutar(`${boton}.click()`);
    for (let i = 0; !existsSync(abiertos) && i < 300; i++) await new Promise((listo) => setTimeout(listo, 100));
    const [direccion] = readFileSync(abiertos, 'utf8').trim().split('\n');
    assert.match(direccion, /^http:\/\/127\.0\.0\.1:54321\/storage\/v1\/object\/sign\/.+\?token=/);
    const bajado = await fetch(direccion);
    assert.equal(bajado.status, 200);
    assert.equal(await bajado.text(), PDF);
  } finally {
    await w.cerrar();
    await r.cerrar();
    rmSync(carpeta, { recursive: true, force: true });
  }
});
