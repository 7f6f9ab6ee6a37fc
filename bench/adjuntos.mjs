// Attachments: shrinking a 4000×3000 JPEG and an opaque 1200×900 PNG with the interface's canvas
// algorithm in the host window and in Debian Chromium (the same in-page script), and uploading a 50 MiB
// file from the host window through the local backend's upload route beside curl sending the same
// bytes to the same address. Prints medians and ratios; there is no pass mark.
//
// The page is built for the backend at 127.0.0.1:54321; a relay on that port leads to the local backend,
// and curl goes through it too.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { comoServicio, iniciarSesion, relevo } from '../tests/e2e/webdriver.mjs';
import { BYTE, ENCOGER, SUBIR } from './adjuntos-pagina.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(top, 'ui', 'package.json'))('playwright-core');

const exe = process.argv[2];
const rondas = Number(process.env.VQUIRA_BENCH_RONDAS || 5);
const BACKEND = process.env.VQUIRA_BACKEND_URL;
const SERVICIO = process.env.VQUIRA_SERVICE_KEY;
const ANON = process.env.VQUIRA_ANON_KEY;
if (!exe || !BACKEND || !SERVICIO || !ANON) {
  console.error('usage: adjuntos.mjs HOST_EXE (with the local backend env: VQUIRA_BACKEND_URL, VQUIRA_SERVICE_KEY, VQUIRA_ANON_KEY)');
  process.exit(2);
}
const BASE = 'http://127.0.0.1:54321';
const ANA = '5a000000-0000-4000-8000-000000000001';
const EMPRESA_A = '0a000000-0000-4000-8000-000000000001';
const ANA_CARLA = 'd0000000-0000-4000-8000-000000000001';
const BYTES = 50 * 1024 * 1024;

const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f1 = (x) => x.toFixed(1);
const f2 = (x) => x.toFixed(2);

async function token() {
  const r = await fetch(`${BASE}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: ANON, 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'ana@velmo.test', password: 'velmo-demo-2026' }),
  });
  if (!r.ok) throw new Error(`sign-in ${r.status}`);
  return (await r.json()).access_token;
}

// One placeholder of Ana's that every upload round completes again (each upload stores a new file).
async function marcador() {
  const r = await comoServicio('/rest/v1/chat_messages', {
    prefer: 'return=representation',
    cuerpo: {
      thread_id: ANA_CARLA,
      sender_id: ANA,
      sender_name: 'Ana',
      message_type: 'text',
      content: '',
      metadata: { uploading: true, file_name: 'grande.pdf' },
    },
  });
  if (!r.ok) throw new Error(`placeholder ${r.status}: ${await r.text()}`);
  return (await r.json())[0].id;
}

async function main() {
  const r = await relevo(new URL(BACKEND)).catch((e) => {
    throw new Error(`port 54321 is taken (a backend of make run?): ${e.message}`);
  });
  const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-bench-adjuntos-'));
  let host, navegador;
  try {
    host = await iniciarSesion(exe);
    await host.esperarA("return document.readyState === 'complete'", 30000);
    navegador = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: false,
      args: ['--no-sandbox', '--disable-gpu', '--window-size=1280,800'],
    });
    const pagina = await navegador.newPage();
    await pagina.goto('about:blank');
    const enChromium = (script, ...args) =>
      pagina.evaluate(
        `new Promise((listo) => (function () { ${script} }).apply(null, [...${JSON.stringify(args)}, listo]))`,
      );
    const enHost = (script, ...args) => host.asincrono(script, ...args);

    console.log(`shrinking (median of ${rondas}; ms)     host    chromium   ratio   in → out (host)`);
    for (const [nombre, tipo, w, h] of [
      ['4000×3000 JPEG', 'jpeg', 4000, 3000],
      ['1200×900 opaque PNG', 'png', 1200, 900],
    ]) {
      const a = await enHost(ENCOGER, tipo, w, h, rondas);
      const b = await enChromium(ENCOGER, tipo, w, h, rondas);
      if (a.error || b.error) throw new Error(`shrink ${nombre}: ${a.error ?? b.error}`);
      const ma = mediana(a.ms), mb = mediana(b.ms);
      console.log(
        `  ${nombre.padEnd(30)} ${f1(ma).padStart(7)} ${f1(mb).padStart(10)} ${f2(ma / mb).padStart(7)}   ` +
          `${(a.entrada / 1024).toFixed(0)} KiB → ${(a.salida / 1024).toFixed(0)} KiB`,
      );
    }

    const acceso = await token();
    const mensaje = await marcador();
    const archivo = path.join(carpeta, 'grande.pdf');
    const datos = Buffer.alloc(BYTES);
    for (let i = 0; i < BYTES; i++) datos[i] = BYTE(i);
    writeFileSync(archivo, datos);
    const url = `${BASE}/platform/storage/families/chat_message/${mensaje}/upload`;
    const curl = [];
    for (let i = 0; i < rondas; i++) {
      // Not a synchronous child: the relay runs in this process and must keep piping.
      const { stdout } = await promisify(execFile)('curl', [
        '-sS', '-o', '/dev/null', '-w', '%{http_code} %{time_total}', '-X', 'POST', url,
        '-H', `Authorization: Bearer ${acceso}`, '-H', `apikey: ${ANON}`, '-H', `x-velmo-institution-id: ${EMPRESA_A}`,
        '-F', `file=@${archivo};type=application/pdf;filename=grande.pdf`, '-F', `upload_id=${mensaje}`,
      ]);
      const s = stdout.split(' ');
      if (s[0] !== '200') throw new Error(`curl upload ${s[0]}`);
      curl.push(Number(s[1]) * 1000);
    }
    const h = await enHost(SUBIR, BASE, mensaje, acceso, ANON, EMPRESA_A, BYTES, rondas);
    if (h.error) throw new Error(`host upload: ${h.error}`);
    const mh = mediana(h.ms), mc = mediana(curl);
    const mib = BYTES / 1024 / 1024;
    console.log(`upload of 50 MiB (median of ${rondas})    host    curl   ratio`);
    console.log(
      `  ms                                ${f1(mh).padStart(7)} ${f1(mc).padStart(7)} ${f2(mh / mc).padStart(7)}`,
    );
    console.log(
      `  MiB/s                             ${f1((mib * 1000) / mh).padStart(7)} ${f1((mib * 1000) / mc).padStart(7)}`,
    );
  } finally {
    await host?.cerrar();
    await navegador?.close();
    await r.cerrar();
    rmSync(carpeta, { recursive: true, force: true });
    await comoServicio('/__test/reset').catch(() => {});
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
