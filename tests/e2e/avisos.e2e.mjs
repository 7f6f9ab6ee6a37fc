// Desktop notifications through the real host and a notification service on the test's session bus:
// the permission, what the desktop receives, and the click that comes back to the page.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { archivoPermiso, mostrarVentana, ocultarVentana, servidorAvisos } from './avisos.mjs';
import { createRequire } from 'node:module';
import { ESPERA_ENTRADA, iniciarSesion, rellenarEntrada, relevo } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

// The windows of the other tests start with the question open again, and the backend from its seed.
after(async () => {
  rmSync(archivoPermiso(), { force: true });
  const clave = process.env.VQUIRA_SERVICE_KEY ?? '';
  const r = await fetch(`${process.env.VQUIRA_BACKEND_URL}/__test/reset`, {
    method: 'POST',
    headers: { apikey: clave, Authorization: `Bearer ${clave}` },
  });
  assert.equal(r.status, 204, 'the test backend goes back to its seed');
});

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

// Other people write through the real client library, signed in on a device of their own.
const delUi = createRequire(new URL('../../ui/package.json', import.meta.url));
const { createClient } = delUi('@supabase/supabase-js');
const WebSocket = delUi('ws');
const EMPRESA = '0a000000-0000-4000-8000-000000000001';
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';

async function dispositivo(correo) {
  const cliente = createClient(process.env.VQUIRA_BACKEND_URL, process.env.VQUIRA_ANON_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { 'x-velmo-institution-id': EMPRESA } },
    realtime: { transport: WebSocket },
  });
  const { error } = await cliente.auth.signInWithPassword({ email: correo, password: 'velmo-demo-2026' });
  assert.ifError(error);
  const { data } = await cliente.from('sw_users').select('id,name').eq('email', correo).eq('institution_id', EMPRESA).single();
  return {
    async escribir(contenido, tipo = 'text', metadata = null) {
      const { error: e } = await cliente.from('chat_messages').insert({
        thread_id: ANA_CARLA,
        sender_id: data.id,
        sender_name: data.name,
        message_type: tipo,
        content: contenido,
        metadata,
      });
      assert.ifError(e);
      // As the app does after a text: the list's preview.
      if (tipo === 'text') {
        const { error: e2 } = await cliente
          .from('chat_threads')
          .update({ last_message: contenido, last_message_at: new Date().toISOString(), last_sender_name: data.name })
          .eq('id', ANA_CARLA);
        assert.ifError(e2);
      }
    },
    cerrar: () => cliente.auth.signOut(),
  };
}

const BOTON_AVISOS = `[...document.querySelectorAll('.ajustes .vq-seccion')].find((s) => s.querySelector('.vq-ayuda')).querySelector('button')`;

async function abrirAjustes(w) {
  await w.ejecutar("document.querySelector('.rail__fin').click()");
  await w.esperarA("return !!document.querySelector('.ajustes .vq-ayuda')");
}

test('in the app: allowing notifications, one per message from someone else while hidden, the click opens it', async () => {
  rmSync(archivoPermiso(), { force: true });
  const r = await relevo(new URL(process.env.VQUIRA_BACKEND_URL));
  let servidor = null;
  let w = await iniciarSesion(binario);
  try {
    await w.esperarA("return document.querySelector('.sidebar .thread') || document.querySelector('.login form')", 60000);
    if (await w.ejecutar(ESPERA_ENTRADA)) await rellenarEntrada(w);
    await w.esperarA(`return document.querySelector('[data-hilo="${ANA_CARLA}"]')`, 30000);

    // With nobody to show them, the system refuses: no check mark, and the permission message.
    await abrirAjustes(w);
    await w.ejecutar(`${BOTON_AVISOS}.click()`);
    const aviso = await w.esperarA("return document.querySelector('.avisos .toast')?.textContent");
    assert.match(aviso, /permiso|permission/i);
    assert.equal(await w.ejecutar(`return !!${BOTON_AVISOS}.querySelector('svg')`), false);

    servidor = await servidorAvisos();
    await w.ejecutar(`${BOTON_AVISOS}.click()`);
    await w.esperarA(`return !!${BOTON_AVISOS}.querySelector('svg')`);
    await w.esperarA("return !document.querySelector('.avisos .toast')");
    // The engine writes local storage to disk on a schedule of its own, and a window closed right
    // after the click can end before it has: the restart below is about the choice, not that race.
    await new Promise((listo) => setTimeout(listo, 2000));
  } catch (e) {
    await servidor?.cerrar();
    await r.cerrar();
    throw e;
  } finally {
    await w.cerrar();
  }

  let carla = null;
  let ana = null;
  try {
    carla = await dispositivo('carla@velmo.test');
    ana = await dispositivo('ana@velmo.test');
    w = await iniciarSesion(binario);
    // The choice outlives the restart.
    await w.esperarA(`return document.querySelector('[data-hilo="${ANA_CARLA}"]')`, 60000);
    await abrirAjustes(w);
    assert.equal(await w.ejecutar(`return !!${BOTON_AVISOS}.querySelector('svg')`), true);
    assert.equal(await w.ejecutar('return Notification.permission'), 'granted');
    await w.ejecutar("document.querySelector('.vq-ventana__cerrar').click()");
    await w.esperarA("return !document.querySelector('.ajustes')");
    assert.equal(await w.ejecutar('return !!document.querySelector(".conversation")'), false);

    // Visible: nothing. The message's own arrival in the list is the sign that the page saw it.
    const visible = `Ventana a la vista ${Date.now()}`;
    await carla.escribir(visible);
    await w.esperarA(`return document.querySelector('[data-hilo="${ANA_CARLA}"]').textContent.includes(${JSON.stringify(visible)})`, 30000);

    // Hidden: Ana's own message from another device and a celebration raise nothing; Carla's text, one.
    ocultarVentana();
    await w.esperarA('return document.visibilityState === "hidden"');
    await ana.escribir(`Desde el teléfono ${Date.now()}`);
    await carla.escribir('Carla Ruiz celebró 🎉', 'system', { action: 'celebrate' });
    const secreto = `Secreto de Carla ${Date.now()}`;
    await carla.escribir(secreto);
    const [uno] = await servidor.esperarNotificados(1);
    assert.equal(uno.titulo, 'Velmo Quira');
    assert.ok(!uno.cuerpo.includes('Secreto') && uno.cuerpo.length > 0, `the body holds no message: ${uno.cuerpo}`);
    // One more from Carla. The page asks in the order the messages arrive, so by the time the desktop
    // has this one, the host holds every notification the page asked for: had any of the others raised
    // one, there would be three.
    await carla.escribir(`Otra de Carla ${Date.now()}`);
    const todos = await servidor.esperarNotificados(2);
    assert.ok(todos.every((n) => !n.cuerpo.includes('Carla') && n.titulo === 'Velmo Quira'));
    const pedidos = await w.asincrono("window.__VQUIRA__.invoke('plugin:notification|get_active').then(arguments[0])");
    assert.deepEqual(pedidos.map((a) => a.extra), [{ threadId: ANA_CARLA }, { threadId: ANA_CARLA }]);

    // The click brings the window back with the conversation open.
    servidor.pulsar(uno.id);
    await w.esperarA('return document.visibilityState === "visible"');
    await w.esperarA(`return document.querySelector('[data-hilo="${ANA_CARLA}"][aria-current="true"]') && document.querySelector('.conversation')`, 30000);
  } finally {
    mostrarVentana();
    await w.cerrar();
    await servidor.cerrar();
    await carla?.cerrar();
    await ana?.cerrar();
    await r.cerrar();
  }
});
