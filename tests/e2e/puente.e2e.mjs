// The real host window under Xvfb, driven from inside its page: the bridge, the command round trip,
// rejections, malformed messages, raw-byte calls, channel ordering, navigation and the content policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { iniciarSesion } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');

// Runs a promise-returning expression in the page; resolves to {ok, v} or {ok:false, e}.
const enPagina = (expr) => `const listo = arguments[arguments.length - 1];
  Promise.resolve().then(() => ${expr}).then((v) => listo({ ok: true, v }), (e) => listo({ ok: false, e: String(e && e.message !== undefined ? e.message : e) }));`;

test('host window: bridge, commands, bad input and content policy', async (t) => {
  const w = await iniciarSesion(binario);
  try {
    await w.esperarA("return document.readyState === 'complete' && !!document.querySelector('#root > *')");

    await t.test('the bridge is there before the page scripts and cannot be replaced', async () => {
      assert.equal(await w.ejecutar('return document.documentElement.dataset.anfitrion'), 'si');
      const d = await w.ejecutar(`const d = Object.getOwnPropertyDescriptor(window, '__VQUIRA__');
        window.__VQUIRA__ = null; return [d.writable, d.configurable, typeof window.__VQUIRA__.invoke];`);
      assert.deepEqual(d, [false, false, 'function']);
      assert.match(await w.url(), /^vquira:\/\/app\//);
    });

    await t.test('a command round-trips and failures reject with their value', async () => {
      const listen = await w.asincrono(
        enPagina(`window.__VQUIRA__.invoke('plugin:event|listen', { event: 'x', target: { kind: 'Any' }, handler: 9 })`),
      );
      assert.equal(listen.ok, true);
      assert.equal(typeof listen.v, 'number');
      const casos = [
        [`invoke('vquira_no_existe')`, 'comando desconocido: vquira_no_existe'],
        [`invoke('vquira_prueba_ui', { pantalla: 'entrar' })`, 'comando desconocido: vquira_prueba_ui'],
        [`invoke('plugin:process|exit', {})`, 'operación no permitida: plugin:process|exit'],
        [`invoke('plugin:event|listen', { event: 'x', target: { kind: 'Any' } })`,
          'argumento `handler` no válido para el comando `plugin:event|listen`: falta'],
        [`invoke('plugin:resources|close', { rid: 424242 })`, 'recurso desconocido'],
        // Raw bytes travel by the scheme's private path and meet the same table.
        [`invoke('vquira_no_existe', new Uint8Array([1, 2, 3]))`, 'comando desconocido: vquira_no_existe'],
        [`invoke('plugin:event|listen', new Uint8Array([1]))`,
          'argumento `event` no válido para el comando `plugin:event|listen`: se esperaba un objeto'],
      ];
      for (const [llamada, esperado] of casos) {
        const r = await w.asincrono(enPagina(`window.__VQUIRA__.${llamada}`));
        assert.deepEqual(r, { ok: false, e: esperado }, llamada);
      }
    });

    await t.test('malformed messages are refused and the host keeps answering', async () => {
      const h = 'window.webkit.messageHandlers.vquira.postMessage';
      for (const [mensaje, esperado] of [
        [`${h}({ cmd: 'plugin:event|listen' })`, 'mensaje no válido'],
        [`${h}(new Uint8Array(70000))`, 'mensaje no válido'],
        [`${h}('no es json')`, 'mensaje no válido'],
        [`${h}(JSON.stringify({ cmd: 'x'.repeat(2 << 20) }))`, 'comando desconocido: ' + 'x'.repeat(2 << 20)],
        [`${h}('['.repeat(200000))`, 'mensaje no válido'],
      ]) {
        const r = await w.asincrono(enPagina(`${mensaje}.then((t) => JSON.parse(t))`));
        assert.equal(r.ok, true);
        assert.equal(r.v.ok, false);
        assert.equal(r.v.valor, esperado);
      }
      const despues = await w.asincrono(enPagina(`window.__VQUIRA__.invoke('plugin:event|unlisten', { event: 'x', eventId: 1 })`));
      assert.deepEqual(despues, { ok: true, v: null });
    });

    await t.test('channel messages are delivered in order', async () => {
      const orden = await w.ejecutar(`const c = new window.__VQUIRA__.Channel(); const vistos = [];
        c.onmessage = (m) => vistos.push(m);
        const e = (o) => window.__VQUIRA__.entregar(c.id, JSON.stringify(o));
        e({ index: 2, message: 'c' }); e({ index: 0, message: 'a' }); e({ index: 1, message: 'b' });
        e({ index: 3, end: true }); e({ index: 4, message: 'tarde' });
        return [vistos, JSON.parse(JSON.stringify({ canal: c })).canal.startsWith('__CHANNEL__:')];`);
      assert.deepEqual(orden, [['a', 'b', 'c'], true]);
    });

    await t.test('hosts outside connect-src are blocked and the view never leaves the interface', async () => {
      const r = await w.asincrono(`const listo = arguments[0]; let violacion = null;
        document.addEventListener('securitypolicyviolation', (e) => { violacion = e.violatedDirective; });
        fetch('http://127.0.0.2:9/x').then(() => listo('reached'), () => setTimeout(() => listo(violacion), 100));`);
      assert.equal(r, 'connect-src');
      await w.ejecutar("window.location.href = 'https://example.invalid/'; return null;");
      await new Promise((r) => setTimeout(r, 500));
      assert.match(await w.url(), /^vquira:\/\/app\//);
    });

    const carpeta = process.env.VQUIRA_CAPTURAS || mkdtempSync(path.join(tmpdir(), 'vquira-capturas-'));
    writeFileSync(path.join(carpeta, 'ventana.png'), Buffer.from(await w.captura(), 'base64'));
  } finally {
    await w.cerrar();
  }
});
