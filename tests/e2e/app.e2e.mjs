// The whole interface in the real host window against the local backend: sign in, quit, start again
// restored from the keyring; then with the backend out of reach, the cached list shows with the offline band.
//
// The page is built for the backend at 127.0.0.1:54321; a relay on that port leads to the test backend,
// and closing the relay takes the backend out of reach without stopping it for the other suites.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { abrirConversacion, comoServicio, ESPERA_ENTRADA, iniciarSesion, rellenarEntrada, relevo } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');
assert.ok(process.env.VQUIRA_BACKEND_URL, 'the local backend runs (VQUIRA_BACKEND_URL)');
const PUERTO_PAGINA = 54321;

// These tests read and write the demo conversations; the suites after this one expect the seed.
after(async () => {
  const clave = process.env.VQUIRA_SERVICE_KEY ?? '';
  const r = await fetch(`${process.env.VQUIRA_BACKEND_URL}/__test/reset`, {
    method: 'POST',
    headers: { apikey: clave, Authorization: `Bearer ${clave}` },
  });
  assert.equal(r.status, 204, 'the test backend goes back to its seed');
});

const enPrincipal = "return !!document.querySelector('.sidebar') && document.querySelectorAll('.sidebar .thread').length";

test('sign in, restore from the keyring, and the cached list while offline', async () => {
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL)).catch((e) => {
    throw new Error(`port ${PUERTO_PAGINA} is taken (a backend of make run?): ${e.message}`);
  });
  let abierto = true;
  try {
    let w = await iniciarSesion(binario);
    try {
      await w.esperarA(ESPERA_ENTRADA, 30000);
      await rellenarEntrada(w);
      const entradas = await w.esperarA(enPrincipal, 30000);
      assert.ok(entradas > 0, 'the list shows the conversations of the demo account');
    } finally {
      await w.cerrar();
    }

    w = await iniciarSesion(binario);
    try {
      const entradas = await w.esperarA(enPrincipal, 30000);
      assert.ok(entradas > 0, 'restored without the sign-in form');
      assert.equal(await w.ejecutar("return !!document.querySelector('.offline-banner')"), false);
    } finally {
      await w.cerrar();
    }

    await r.cerrar();
    abierto = false;
    w = await iniciarSesion(binario);
    try {
      // The client library retries the token refresh for a while before the cached profile is used.
      const entradas = await w.esperarA(enPrincipal, 60000);
      assert.ok(entradas > 0, 'the cached list shows with the backend out of reach');
      await w.esperarA("return !!document.querySelector('.offline-banner')", 30000);
    } finally {
      await w.cerrar();
    }
  } finally {
    if (abierto) await r.cerrar();
  }
});

const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';

async function rest(ruta, cuerpo) {
  const r = await comoServicio(`/rest/v1/${ruta}`, {
    metodo: cuerpo === undefined ? 'GET' : 'POST',
    cuerpo,
    prefer: 'return=representation',
  });
  assert.ok(r.ok, `${ruta}: ${r.status}`);
  return r.json();
}

test('a text sent from the window is stored once, and one from the other person arrives', async () => {
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  const w = await iniciarSesion(binario);
  try {
    // Still signed in as Ana from the test before, or signs in now.
    await abrirConversacion(w, ANA_CARLA);
    await w.esperarA("return document.querySelector('.conversation textarea')", 30000);

    const mio = `Desde la ventana ${Date.now()}`;
    await w.ejecutar(`
      const caja = document.querySelector('.conversation textarea');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(caja, arguments[0]);
      caja.dispatchEvent(new Event('input', { bubbles: true }));`, mio);
    await w.esperarA("return document.querySelector('.conversation textarea').value !== ''", 5000);
    await w.ejecutar("document.querySelector('.conversation form.composer').requestSubmit()");
    await w.esperarA("return document.querySelector('.conversation textarea').value === ''", 15000);
    const guardados = await rest(`chat_messages?select=id&content=eq.${encodeURIComponent(mio)}`);
    assert.equal(guardados.length, 1);

    const suyo = `Respuesta de Carla ${Date.now()}`;
    await rest('chat_messages', {
      thread_id: ANA_CARLA,
      sender_id: '5a000000-0000-4000-8000-000000000003',
      sender_name: 'Carla Ruiz',
      message_type: 'text',
      content: suyo,
    });
    await w.esperarA(
      `return [...document.querySelectorAll('.conversation .bubble')].some((b) => b.textContent.includes(${JSON.stringify(suyo)}))`,
      20000,
    );
    const carpeta = process.env.VQUIRA_CAPTURAS ?? mkdtempSync(path.join(tmpdir(), 'vquira-ventana-'));
    writeFileSync(path.join(carpeta, 'conversacion.png'), Buffer.from(await w.captura(), 'base64'));
  } finally {
    await w.cerrar();
    await r.cerrar();
  }
});
