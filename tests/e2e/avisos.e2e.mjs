// Desktop notifications through the real host and a notification service on the test's session bus:
// the permission, what the desktop receives, and the click that comes back to the page.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { archivoPermiso, mostrarVentana, ocultarVentana, servidorAvisos } from './avisos.mjs';
import { iniciarSesion } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

// The windows of the other tests start with the question open again.
after(() => rmSync(archivoPermiso(), { force: true }));

const PEDIR = `const listo = arguments[arguments.length - 1];
  Notification.requestPermission().then(listo, (e) => listo('rechazo: ' + e));`;
const CONCEDIDO = `const listo = arguments[arguments.length - 1];
  window.__VQUIRA__.invoke('plugin:notification|is_permission_granted').then(listo, (e) => listo('rechazo: ' + e));`;

async function ventana() {
  const w = await iniciarSesion(binario);
  await w.esperarA('return !!window.__VQUIRA__ && document.readyState === "complete"');
  return w;
}

test('permission: refused with no service or a hung one, granted by one that answers, kept across restarts', async () => {
  rmSync(archivoPermiso(), { force: true });
  let w = await ventana();
  try {
    assert.equal(await w.ejecutar('return Notification.permission'), 'default');
    assert.equal(await w.asincrono(PEDIR), 'denied', 'nobody shows notifications on this bus');
    assert.equal(await w.asincrono(CONCEDIDO), false);

    const colgado = await servidorAvisos({ colgado: true });
    try {
      // The request waits for the deadline while the page and the bridge keep answering.
      await w.ejecutar('window.__pedido = Notification.requestPermission()');
      assert.equal(await w.asincrono(CONCEDIDO), false);
      assert.equal(await w.asincrono('window.__pedido.then(arguments[0])'), 'denied');
    } finally {
      await colgado.cerrar();
    }

    const servidor = await servidorAvisos();
    try {
      assert.equal(await w.asincrono(PEDIR), 'granted');
      assert.equal(await w.ejecutar('return Notification.permission'), 'granted');
    } finally {
      await servidor.cerrar();
    }
  } finally {
    await w.cerrar();
  }

  // Granted stays granted with no service running at the next start.
  w = await ventana();
  try {
    await w.esperarA('return Notification.permission === "granted"');
    assert.equal(await w.asincrono(CONCEDIDO), true);
  } finally {
    await w.cerrar();
  }
});

test('the desktop gets escaped and bounded texts; a click brings the window back and reaches the page', async () => {
  const servidor = await servidorAvisos();
  const w = await ventana();
  try {
    assert.equal(await w.asincrono(PEDIR), 'granted');
    await w.asincrono(`const listo = arguments[0];
      const p = window.__VQUIRA__;
      window.__pulsados = [];
      const h = p.transformCallback((m) => window.__pulsados.push(m.payload));
      p.invoke('plugin:event|listen', { event: 'actionPerformed', target: { kind: 'Any' }, handler: h }).then(listo);`);
    await w.ejecutar(`
      new Notification('<b>Diseño</b> & "equipo"', { body: '<a href="http://x">Avisos</a>', extra: { threadId: 'hilo-1' } });
      window.__largo = new Notification('ñ'.repeat(10000), { body: 'Avisos', extra: { threadId: 'hilo-2' } });`);
    const [marcado, largo] = await servidor.esperarNotificados(2);
    assert.equal(marcado.titulo, '&lt;b&gt;Diseño&lt;/b&gt; &amp; &quot;equipo&quot;');
    assert.equal(marcado.cuerpo, '&lt;a href=&quot;http://x&quot;&gt;Avisos&lt;/a&gt;');
    assert.equal(marcado.app, 'Velmo Quira');
    assert.deepEqual(marcado.acciones, ['default', '']);
    assert.equal([...largo.titulo].length, 256);
    assert.ok(largo.titulo.endsWith('ñ…'));

    const activos = await w.asincrono(
      "window.__VQUIRA__.invoke('plugin:notification|get_active').then(arguments[0])",
    );
    assert.deepEqual(activos.map((a) => a.extra), [{ threadId: 'hilo-1' }, { threadId: 'hilo-2' }]);
    // Closing from the page withdraws it from the desktop.
    await w.ejecutar('window.__largo.close()');
    const fin = Date.now() + 15000;
    while (!servidor.recibidos().some((e) => e.metodo === 'CloseNotification' && e.id === largo.id)) {
      assert.ok(Date.now() < fin, 'the page closed its notification');
      await new Promise((r) => setTimeout(r, 100));
    }

    ocultarVentana();
    await w.esperarA('return document.visibilityState === "hidden"');
    servidor.pulsar(marcado.id);
    await w.esperarA('return document.visibilityState === "visible"');
    const pulsados = await w.esperarA('return window.__pulsados.length && window.__pulsados');
    assert.deepEqual(pulsados.map((p) => p.notification.extra), [{ threadId: 'hilo-1' }]);
    // Once the desktop has closed it, it is no longer among the active ones.
    await w.esperarA(
      "return window.__VQUIRA__.invoke('plugin:notification|get_active').then((a) => a.length === 0)",
    );
  } finally {
    mostrarVentana();
    await w.cerrar();
    await servidor.cerrar();
  }
});
