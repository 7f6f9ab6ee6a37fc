// The message list of the real window follows its newest message: a conversation opens at its bottom and
// stays there while the other person writes, each new row drawn in view. The rows are measured only once
// drawn, so the list's height changes under it right after it scrolls; the engine's order of scroll events,
// measurements and frames is the window's own, which is why this runs here and not only in a browser.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrirConversacion, comoServicio, iniciarSesion, relevo } from './webdriver.mjs';

const binario = process.env.VQUIRA_EXE;
const BACKEND = process.env.VQUIRA_BACKEND_URL;
const SERVICIO = process.env.VQUIRA_SERVICE_KEY;
assert.ok(binario && BACKEND && SERVICIO, 'VQUIRA_EXE and the local backend (VQUIRA_BACKEND_URL, VQUIRA_SERVICE_KEY)');
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

after(async () => {
  const r = await comoServicio('/__test/reset');
  assert.equal(r.status, 204, 'the test backend goes back to its seed');
});

// How far the list is from its bottom, and where its last message row is against the list's box.
const ESTADO = `
  const l = document.querySelector('.conversation [data-mensajes]');
  if (!l) return null;
  const filas = l.querySelectorAll('[id^="message-"]');
  const ultima = filas[filas.length - 1];
  const caja = l.getBoundingClientRect();
  const r = ultima?.getBoundingClientRect();
  return {
    abajo: Math.round(l.scrollHeight - l.scrollTop - l.clientHeight),
    scrollTop: Math.round(l.scrollTop),
    scrollHeight: l.scrollHeight,
    clientHeight: l.clientHeight,
    ultima: ultima?.textContent ?? '',
    enVista: !!r && r.top >= caja.top - 1 && r.bottom <= caja.bottom + 1,
  };`;

// The list must come to rest at its bottom with the row holding `texto` last and in view, and stay so
// over a few looks (a list that only passes the bottom on its way somewhere else does not count).
async function alFondo(w, texto, cuando) {
  const fin = Date.now() + 10000;
  let seguidas = 0;
  let e;
  while (Date.now() < fin) {
    e = await w.ejecutar(ESTADO);
    const bien = e && e.abajo < 80 && e.enVista && e.ultima.includes(texto);
    seguidas = bien ? seguidas + 1 : 0;
    if (seguidas === 3) return;
    await esperar(150);
  }
  assert.fail(`${cuando}: the list is not at its newest row: ${JSON.stringify(e)}`);
}

async function escribir(texto) {
  const r = await comoServicio('/rest/v1/chat_messages', {
    cuerpo: { thread_id: ANA_CARLA, sender_id: CARLA, sender_name: 'Carla Ruiz', message_type: 'text', content: texto },
  });
  assert.equal(r.status, 201, `writing "${texto}"`);
}

test('an open conversation stays at its newest message while the other person writes', async () => {
  const r = await relevo(new URL(BACKEND));
  const w = await iniciarSesion(binario);
  try {
    await abrirConversacion(w, ANA_CARLA);
    // Its last row is a task of the conversation, newer than its messages.
    await w.esperarA('return document.querySelectorAll(\'.conversation [id^="message-"]\').length > 10', 30000);
    await alFondo(w, '', 'opened');
    // More arrivals than the rows the list draws beyond its visible part.
    for (let k = 1; k <= 10; k++) {
      const texto = `Llega ${k} ${Date.now()}`;
      await escribir(texto);
      await alFondo(w, texto, `arrival ${k}`);
    }
    // A reader moving up in small steps, each ending within 80 px of where the last began, is not pulled
    // back to the bottom as the rows coming into view are measured.
    const debajo = await w.asincrono(`const listo = arguments[arguments.length - 1];
      const l = document.querySelector('.conversation [data-mensajes]');
      const cuadro = () => new Promise((r) => requestAnimationFrame(r));
      (async () => {
        for (let i = 0; i < 20; i++) {
          l.scrollTop -= 30;
          await cuadro();
          await cuadro();
        }
        listo(Math.round(l.scrollHeight - l.scrollTop - l.clientHeight));
      })();`);
    assert.ok(debajo > 300, `20 steps of 30 px up left the list ${debajo} px above its bottom`);
    // A reader more than 80 px above the bottom is left where they are.
    const arriba = await w.ejecutar(`const l = document.querySelector('.conversation [data-mensajes]');
      l.scrollTop = l.scrollHeight - l.clientHeight - 300;
      return l.scrollTop;`);
    await esperar(300);
    const texto = `Llega leyendo ${Date.now()}`;
    await escribir(texto);
    // Its row is drawn below the view, among the rows drawn beyond it.
    await w.esperarA(
      `return document.querySelector('.conversation [data-mensajes]').textContent.includes(${JSON.stringify(texto)})`,
    );
    await esperar(500);
    assert.equal((await w.ejecutar(ESTADO)).scrollTop, Math.round(arriba));
  } finally {
    await w.cerrar();
    await r.cerrar();
  }
});

const GRUPO = 'd0000000-0000-4000-8000-000000000004';

// The message rows in view and how far below the list's top each is.
const EN_VISTA = `
  const l = document.querySelector('.conversation [data-mensajes]');
  const caja = l.getBoundingClientRect();
  return [...l.querySelectorAll('[id^="message-"]')]
    .map((f) => ({ id: f.id, r: f.getBoundingClientRect() }))
    .filter(({ r }) => r.bottom > caja.top && r.top < caja.bottom)
    .map(({ id, r }) => ({ id, desde: Math.round(r.top - caja.top) }));`;

test('older rows put on top leave the row in view in place, and the pinned bar jumps to its message', async () => {
  const r = await relevo(new URL(BACKEND));
  const w = await iniciarSesion(binario);
  try {
    await abrirConversacion(w, GRUPO);
    await w.esperarA("return document.querySelector('.conversation .mas-antiguos')", 30000);
    await w.asincrono(`const l = document.querySelector('.conversation [data-mensajes]');
      l.scrollTop = 0;
      requestAnimationFrame(() => requestAnimationFrame(() => arguments[arguments.length - 1](true)));`);
    const antes = await w.ejecutar(EN_VISTA);
    assert.ok(antes.length > 0);
    const primera = await w.ejecutar('return document.querySelector(\'.conversation [id^="message-"]\').id');
    await w.ejecutar("document.querySelector('.conversation .mas-antiguos').click()");
    await w.esperarA(
      `return document.querySelector('.conversation [id^="message-"]').id !== ${JSON.stringify(primera)}`,
    );
    // The first row that was in view and is still there (the first row is a task, whose row gives way
    // to its message once an older page brings that in) stays in place while the rows put on top are
    // measured.
    const fin = Date.now() + 5000;
    let seguidas = 0;
    let visto;
    while (seguidas < 5 && Date.now() < fin) {
      const ahora = await w.ejecutar(EN_VISTA);
      const ancla = antes.find((a) => ahora.some((x) => x.id === a.id));
      visto = { ancla, ahora: ahora.find((x) => x.id === ancla?.id) };
      seguidas = ancla && Math.abs(visto.ahora.desde - ancla.desde) <= 2 ? seguidas + 1 : 0;
      await esperar(100);
    }
    assert.equal(seguidas, 5, `the row in view moved: ${JSON.stringify({ antes, ...visto })}`);

    // From the bottom, the pinned message is brought into view and highlighted.
    await w.ejecutar(
      "const l = document.querySelector('.conversation [data-mensajes]'); l.scrollTop = l.scrollHeight;",
    );
    await w.esperarA("return document.querySelector('.conversation .pinned__mensaje')");
    await w.ejecutar("document.querySelector('.conversation .pinned__mensaje').click()");
    await w.esperarA(`const b = document.querySelector('.conversation .vq-resaltado');
      const l = document.querySelector('.conversation [data-mensajes]').getBoundingClientRect();
      const c = b?.getBoundingClientRect();
      return !!c && c.top >= l.top - 5 && c.bottom <= l.bottom + 5;`);
  } finally {
    await w.cerrar();
    await r.cerrar();
  }
});
