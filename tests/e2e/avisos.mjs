// The desktop side of notifications for window tests: a notification service of our own on the
// test's session bus, and the window minimised or restored from outside the program.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const aqui = path.dirname(new URL(import.meta.url).pathname);
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the service; with `colgado` it takes calls and never answers them.
export async function servidorAvisos({ colgado = false } = {}) {
  const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-avisos-'));
  const registro = path.join(carpeta, 'registro.jsonl');
  const proceso = spawn('/usr/bin/python3', [path.join(aqui, 'servidor-avisos.py'), registro, ...(colgado ? ['--colgado'] : [])], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const leer = () => {
    try {
      return readFileSync(registro, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  };
  for (let i = 0; !leer().some((e) => e.metodo === 'listo'); i++) {
    if (i > 100 || proceso.exitCode !== null) throw new Error('the test notification service did not start');
    await esperar(100);
  }
  return {
    // Every call received so far, in order.
    recibidos: () => leer().filter((e) => e.metodo !== 'listo'),
    notificados: () => leer().filter((e) => e.metodo === 'Notify'),
    async esperarNotificados(n, limite = 30000) {
      const fin = Date.now() + limite;
      while (this.notificados().length < n) {
        if (Date.now() > fin) throw new Error(`waited for ${n} notifications, got ${this.notificados().length}`);
        await esperar(100);
      }
      return this.notificados();
    },
    // The person clicks notification `id`.
    pulsar: (id) =>
      execFileSync('gdbus', [
        'call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path',
        '/org/freedesktop/Notifications', '--method', 'org.velmo.Prueba.Pulsar', String(id),
      ]),
    async cerrar() {
      proceso.kill();
      await new Promise((r) => (proceso.exitCode !== null ? r() : proceso.once('exit', r)));
      rmSync(carpeta, { recursive: true, force: true });
    },
  };
}

export function ocultarVentana(titulo = 'Velmo Quira') {
  execFileSync('/usr/bin/python3', [path.join(aqui, 'ventana-x11.py'), 'ocultar', titulo]);
}

export function mostrarVentana(titulo = 'Velmo Quira') {
  execFileSync('/usr/bin/python3', [path.join(aqui, 'ventana-x11.py'), 'mostrar', titulo]);
}

// Where the host keeps the person's notification choice.
export const archivoPermiso = () =>
  path.join(process.env.XDG_DATA_HOME ?? path.join(process.env.HOME, '.local/share'), 'com.lumar.velmoQuira', 'permiso-avisos');
