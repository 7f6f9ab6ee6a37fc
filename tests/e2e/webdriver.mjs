// A small W3C WebDriver client for WebKitWebDriver driving the real host executable.
import { spawn } from 'node:child_process';
import net from 'node:net';

export async function puertoLibre() {
  return new Promise((ok, mal) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
    s.on('error', mal);
  });
}

// A request to the local backend (VQUIRA_BACKEND_URL) with its service key: rows arranged behind the
// page's back, the test controls. `cuerpo` goes as JSON; `prefer` is the Prefer header.
export function comoServicio(ruta, { metodo = 'POST', cuerpo, prefer } = {}) {
  const clave = process.env.VQUIRA_SERVICE_KEY;
  return fetch(`${process.env.VQUIRA_BACKEND_URL}${ruta}`, {
    method: metodo,
    headers: {
      apikey: clave,
      Authorization: `Bearer ${clave}`,
      ...(cuerpo === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(prefer ? { Prefer: prefer } : {}),
    },
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
}

// A TCP relay from `puerto` on the loopback address to `destino` (a URL): the page is built for the
// backend at 127.0.0.1:54321, the test backend listens elsewhere. Closing it cuts every connection.
export function relevo(destino, puerto = 54321) {
  const conexiones = new Set();
  const servidor = net.createServer((entrada) => {
    const salida = net.connect(destino.port, destino.hostname);
    conexiones.add(entrada).add(salida);
    entrada.pipe(salida).pipe(entrada);
    const fin = () => {
      entrada.destroy();
      salida.destroy();
      conexiones.delete(entrada);
      conexiones.delete(salida);
    };
    entrada.on('error', fin).on('close', fin);
    salida.on('error', fin).on('close', fin);
  });
  return new Promise((ok, mal) => {
    servidor.once('error', mal);
    servidor.listen(puerto, '127.0.0.1', () =>
      ok({
        cerrar: () =>
          new Promise((listo) => {
            for (const c of conexiones) c.destroy();
            servidor.close(() => listo());
          }),
      }),
    );
  });
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

export async function iniciarSesion(binario, args = [], entorno = {}) {
  const puerto = await puertoLibre();
  // Its own process group, with no pipe of ours: closing the session ends the driver and the windows it
  // started together, and a window that outlives a failed session cannot keep the test runner waiting.
  const driver = spawn('WebKitWebDriver', [`--port=${puerto}`], {
    stdio: 'ignore',
    detached: true,
    env: { ...process.env, ...entorno },
  });
  const base = `http://127.0.0.1:${puerto}`;
  for (let i = 0; ; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      if (i > 100) throw new Error('WebKitWebDriver did not start');
      await esperar(100);
    }
  }
  async function pedir(metodo, ruta, cuerpo) {
    const r = await fetch(base + ruta, {
      method: metodo,
      headers: { 'Content-Type': 'application/json' },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`${metodo} ${ruta}: ${JSON.stringify(j.value)}`);
    return j.value;
  }
  const sesion = await pedir('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: binario, args } } },
  });
  const id = sesion.sessionId;
  const s = `/session/${id}`;
  return {
    ejecutar: (script, ...argumentos) => pedir('POST', `${s}/execute/sync`, { script, args: argumentos }),
    // The script gets a `listo` callback as its last argument.
    asincrono: (script, ...argumentos) => pedir('POST', `${s}/execute/async`, { script, args: argumentos }),
    url: () => pedir('GET', `${s}/url`),
    // Types into the first element matching `css`; for a file input, the text is the paths to choose,
    // one a line (the driver answers the input's chooser with them).
    async escribir(css, texto) {
      const el = await pedir('POST', `${s}/element`, { using: 'css selector', value: css });
      await pedir('POST', `${s}/element/${Object.values(el)[0]}/value`, { text: texto });
    },
    navegar: (url) => pedir('POST', `${s}/url`, { url }),
    captura: () => pedir('GET', `${s}/screenshot`),
    // Closes the window as its close button would (the view is asked to close).
    cerrarVentana: () => pedir('DELETE', `${s}/window`),
    async esperarA(script, limite = 15000) {
      const fin = Date.now() + limite;
      for (;;) {
        const v = await pedir('POST', `${s}/execute/sync`, { script, args: [] }).catch(() => undefined);
        if (v) return v;
        if (Date.now() > fin) throw new Error(`timed out waiting for: ${script}`);
        await esperar(100);
      }
    },
    async cerrar() {
      await pedir('DELETE', s).catch(() => {});
      try {
        process.kill(-driver.pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
    },
  };
}

export const ANA = { correo: 'ana@velmo.test', clave: 'velmo-demo-2026' };
export const ESPERA_ENTRADA = "return !!document.querySelector('.login form input[type=email]')";

// Fills the sign-in form as a person types (React reads the input events) and submits it.
export async function rellenarEntrada(w, { correo, clave } = ANA) {
  await w.ejecutar(
    `const poner = (el, v) => {
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
       el.dispatchEvent(new Event('input', { bubbles: true }));
     };
     poner(document.querySelector('input[type=email]'), arguments[0]);
     poner(document.querySelector('input[type=password]'), arguments[1]);
     document.querySelector('.login form').requestSubmit();`,
    correo,
    clave,
  );
}

// Waits for the main screen, signing in first when the window starts on the form (no session kept
// from a test before), then opens the conversation `hilo`.
export async function abrirConversacion(w, hilo, cuenta = ANA) {
  await w.esperarA("return document.querySelector('.sidebar .thread') || document.querySelector('.login form')", 60000);
  if (await w.ejecutar(ESPERA_ENTRADA)) await rellenarEntrada(w, cuenta);
  await w.esperarA(`return document.querySelector('[data-hilo="${hilo}"]')`, 30000);
  await w.ejecutar(`document.querySelector('[data-hilo="${hilo}"]').click()`);
}
