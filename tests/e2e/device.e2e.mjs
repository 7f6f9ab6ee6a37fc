// The device commands through the real host window, called from inside the page: the session item in
// the session's keyring, an encrypted cache round trip on disk, PDF saving into the download folder (as
// a list of numbers and as a request body), and refused links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { iniciarSesion } from './webdriver.mjs';

// The page-side cache store, stripped of its types, to run inside the real page against the real bridge.
function tiendaParaPagina() {
  const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
  const ts = createRequire(path.join(ui, 'package.json'))('typescript');
  const js = ['puente', 'cacheLimpieza', 'cache']
    .map((m) => ts.transpileModule(readFileSync(path.join(ui, 'device', `${m}.ts`), 'utf8'), {
      compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
    }).outputText)
    .join('\n')
    .split('\n')
    .filter((l) => !l.startsWith('import '))
    .map((l) => l.replace(/^export /, ''))
    .join('\n');
  return `(() => { ${js}; window.__tienda = tienda; })();`;
}

const binario = process.env.VQUIRA_EXE;
assert.ok(binario, 'VQUIRA_EXE names the host executable');
assert.ok(process.env.XDG_DATA_HOME, 'runs inside scripts/with-session');

const llamar = (cmd, args) => `const listo = arguments[arguments.length - 1];
  window.__VQUIRA__.invoke(${JSON.stringify(cmd)}, ${args}).then((v) => listo({ ok: true, v }), (e) => listo({ ok: false, e: String(e) }));`;

test('device commands from inside the page', async (t) => {
  // A download folder of its own, named through the user-dirs file the desktop reads.
  const raiz = mkdtempSync(path.join(tmpdir(), 'vquira-device-'));
  const config = path.join(raiz, 'config');
  const bajadas = path.join(raiz, 'Descargas');
  mkdirSync(config);
  mkdirSync(bajadas);
  writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${bajadas}"\n`);

  const w = await iniciarSesion(binario, [], { XDG_CONFIG_HOME: config });
  const en = (cmd, args = '{}') => w.asincrono(llamar(cmd, args));
  try {
    await w.esperarA("return document.readyState === 'complete' && !!window.__VQUIRA__");
    // The interface restores (and drops a malformed) stored session as it starts: the store is used
    // here only once that is over — the sign-in form or, with a session left by an earlier window, the
    // main screen shows — or the two would race.
    await w.esperarA("return !!document.querySelector('.login form input[type=email], .sidebar')", 30000);

    await t.test('session save, read, replace and remove', async () => {
      assert.deepEqual(await en('vquira_sesion_borrar'), { ok: true, v: null });
      assert.deepEqual(await en('vquira_sesion_leer'), { ok: true, v: null });
      const sesion = JSON.stringify({ access_token: 'ñ😀', nul: 'a\u0000b' });
      assert.deepEqual(await en('vquira_sesion_guardar', JSON.stringify({ value: 'primera' })), { ok: true, v: null });
      assert.deepEqual(await en('vquira_sesion_guardar', JSON.stringify({ value: sesion })), { ok: true, v: null });
      assert.deepEqual(await en('vquira_sesion_leer'), { ok: true, v: sesion });
      assert.deepEqual(await en('vquira_sesion_guardar', `{ value: 'x'.repeat(65537) }`), {
        ok: false,
        e: 'sesion_no_valida',
      });
      assert.deepEqual(await en('vquira_sesion_leer'), { ok: true, v: sesion });
      assert.deepEqual(await en('vquira_sesion_borrar'), { ok: true, v: null });
      assert.deepEqual(await en('vquira_sesion_leer'), { ok: true, v: null });
    });

    await t.test('cache round trip, encrypted on disk', async () => {
      const id = 'usuario-1-empresa-2';
      const texto = JSON.stringify({ threads: [{ id: 't', title: 'Hola ñ' }], messages: {}, queue: [], rejected: [] });
      assert.deepEqual(await en('vquira_cache_guardar', JSON.stringify({ userId: id, value: texto })), {
        ok: true,
        v: null,
      });
      const archivo = path.join(
        process.env.XDG_DATA_HOME,
        'com.lumar.velmoQuira',
        createHash('sha256').update(id).digest('hex') + '.cache',
      );
      assert.equal(statSync(archivo).size, Buffer.byteLength(texto) + 28);
      assert.ok(!readFileSync(archivo).includes(Buffer.from('Hola')));
      assert.deepEqual(await en('vquira_cache_leer', JSON.stringify({ userId: id })), { ok: true, v: texto });
      for (const malo of ['../x', '', 'a_b']) {
        assert.deepEqual(await en('vquira_cache_leer', JSON.stringify({ userId: malo })), {
          ok: false,
          e: 'usuario_no_valido',
        });
      }
      assert.deepEqual(await en('vquira_cache_borrar', JSON.stringify({ userId: id })), { ok: true, v: null });
      assert.equal(existsSync(archivo), false);
      assert.deepEqual(await en('vquira_cache_leer', JSON.stringify({ userId: id })), { ok: true, v: null });
    });

    await t.test('the cache store persists through the host and removes a previous owner', async () => {
      const carpeta = path.join(process.env.XDG_DATA_HOME, 'com.lumar.velmoQuira');
      const archivo = (id) => path.join(carpeta, createHash('sha256').update(id).digest('hex') + '.cache');
      assert.deepEqual(await en('vquira_cache_guardar', JSON.stringify({ userId: 'A-i', value: '{}' })), {
        ok: true,
        v: null,
      });
      await w.ejecutar(`localStorage.setItem('vquira_cache_owner', 'A');
        localStorage.setItem('vquira_cache_scopes_A', '["A-i"]'); ${tiendaParaPagina()} return null;`);
      const r = await w.asincrono(`const listo = arguments[0]; const t = window.__tienda;
        (async () => {
          await t.openCache('B', 'i');
          const sinA = localStorage.getItem('vquira_cache_owner') + ':' + localStorage.getItem('vquira_cache_scopes_A');
          t.setCachedThreads([{ id: 'h1' }, { id: 'h2' }]);
          t.setCachedMessages('h1', [{ id: 'm', message_type: 'file', content: 'https://s',
            metadata: { attachment_signed_url: 'https://s', file_name: 'a.pdf' } }]);
          t.addToOutbox({ id: 'e', threadId: 'h2', content: 'pendiente' });
          const leido = await t.openCache('B', 'i');
          const crudo = await window.__VQUIRA__.invoke('vquira_cache_leer', { userId: 'B-i' });
          return { sinA, leido, crudo };
        })().then(listo, (e) => listo({ error: String(e) }));`);
      assert.equal(existsSync(archivo('A-i')), false);
      assert.equal(r.sinA, 'B:null');
      assert.deepEqual(r.leido.threads, [{ id: 'h1' }, { id: 'h2' }]);
      assert.equal(r.leido.messages.h1[0].content, '\u{1F4CE} [a.pdf](#)');
      assert.deepEqual(r.leido.queue, [{ id: 'e', threadId: 'h2', content: 'pendiente' }]);
      assert.doesNotMatch(r.crudo, /signed_url|https:\/\/s/);
      assert.ok(existsSync(archivo('B-i')));
      await w.asincrono('const listo = arguments[0]; window.__tienda.closeCache().then(() => listo(null));');
      assert.equal(existsSync(archivo('B-i')), false);
      assert.equal(await w.ejecutar("return localStorage.getItem('vquira_cache_owner')"), null);
    });

    await t.test('PDF saving into the download folder', async () => {
      const pdf = `Array.from(new TextEncoder().encode('%PDF-1.4\\n%%EOF'))`;
      const a = await en('vquira_exportar_pdf', `{ bytes: ${pdf} }`);
      const b = await en('vquira_exportar_pdf', `{ bytes: ${pdf} }`);
      assert.equal(a.ok && b.ok, true);
      assert.match(a.v, /^Velmo-Quira-\d+-\d+\.pdf$/);
      assert.notEqual(a.v, b.v);
      assert.deepEqual(readdirSync(bajadas).sort(), [a.v, b.v].sort());
      assert.equal(readFileSync(path.join(bajadas, a.v), 'utf8'), '%PDF-1.4\n%%EOF');
      assert.deepEqual(await en('vquira_exportar_pdf', '{ bytes: [37, 80, 68, 70] }'), { ok: false, e: 'pdf_invalido' });
      const texto = await en('vquira_exportar_pdf', `{ bytes: '%PDF-1.4' }`);
      assert.equal(texto.ok, false);
      assert.notEqual(texto.e, 'pdf_invalido');

      // The page's way for megabytes: raw bytes as the body of a request, every byte value arriving whole;
      // a body that is not a PDF writes nothing.
      const patron = (n) => {
        const b = new Uint8Array(n);
        b.set([37, 80, 68, 70, 45, 49, 46, 51, 10]);
        for (let i = 9; i < n; i++) b[i] = (i * 7919) >> 3;
        return b;
      };
      const grande = await en('vquira_exportar_pdf', `(${patron})(7 << 20)`);
      assert.equal(grande.ok, true, grande.e);
      assert.ok(Buffer.from(patron(7 << 20)).equals(readFileSync(path.join(bajadas, grande.v))));
      assert.deepEqual(await en('vquira_exportar_pdf', `new TextEncoder().encode('<html>%PDF-1.4')`), {
        ok: false,
        e: 'pdf_invalido',
      });
      assert.deepEqual(readdirSync(bajadas).sort(), [a.v, b.v, grande.v].sort());
    });

    await t.test('links outside the allow-list are refused without starting anything', async () => {
      for (const url of ['http://127.0.0.1/', 'https://127.0.0.1:54321/', 'https://evil.test/', 'https://127.0.0.1/\t']) {
        assert.deepEqual(await en('vquira_abrir_enlace', JSON.stringify({ url })), {
          ok: false,
          e: 'enlace_no_permitido',
        });
      }
    });
  } finally {
    await w.cerrar();
  }
});
