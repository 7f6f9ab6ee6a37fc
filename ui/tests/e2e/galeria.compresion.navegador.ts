// Shrinking pictures before upload, in a real browser: jsdom has no canvas, and decoding and encoding
// are exactly what can go wrong. The pictures are drawn in the page; the module comes from Vite.
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './app';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const GALERIA = process.env.VQUIRA_GALERIA ?? 'http://127.0.0.1:1450/galeria.html';

let navegador: Browser;
let pagina: Page;

beforeAll(async () => {
  navegador = await abrirNavegador();
  pagina = await navegador.newPage();
  await pagina.goto(GALERIA);
  // Loaded as the page loads it (a module from Vite); a dynamic import inside evaluate() would be
  // rewritten by the test runner's own transform.
  await pagina.addScriptTag({
    type: 'module',
    content: "import * as m from '/data/image_compress.ts'; window.compresion = m;",
  });
  await pagina.waitForFunction(() => 'compresion' in window);
});
afterAll(async () => {
  await navegador?.close();
});

interface Caso {
  nombre: string;
  /** 'ruido' fills pixels that compress badly as PNG ('velo': the same, half see-through); 'mitad'
   * leaves the right half transparent. */
  dibujo: 'degradado' | 'ruido' | 'velo' | 'mitad' | 'roto';
  tipo: string;
  ancho: number;
  alto: number;
}

interface Resultado {
  igual: boolean;
  nombre: string;
  tipo: string;
  ancho: number;
  alto: number;
  entrada: number;
  salida: number;
  /** Decoded again: the real size and whether any sampled pixel is see-through. */
  decodificado: { ancho: number; alto: number; transparente: boolean } | null;
}

function comprimir(p: Page, caso: Caso): Promise<Resultado> {
  return p.evaluate(async (c) => {
    const { compressImageForUpload } = (
      window as unknown as { compresion: typeof import('../../data/image_compress') }
    ).compresion;

    async function dibujar(): Promise<Blob> {
      if (c.dibujo === 'roto') return new Blob(['esto no es una imagen'], { type: c.tipo });
      const lienzo = new OffscreenCanvas(c.ancho, c.alto);
      const ctx = lienzo.getContext('2d')!;
      if (c.dibujo === 'ruido' || c.dibujo === 'velo') {
        const datos = ctx.createImageData(c.ancho, c.alto);
        let semilla = 7;
        for (let i = 0; i < datos.data.length; i += 4) {
          semilla = (semilla * 1103515245 + 12345) & 0x7fffffff;
          const x = (i / 4) % c.ancho;
          datos.data[i] = (x * 255) / c.ancho + (semilla & 15);
          datos.data[i + 1] = 120 + ((semilla >> 4) & 15);
          datos.data[i + 2] = 200 - ((semilla >> 8) & 15);
          datos.data[i + 3] = c.dibujo === 'velo' ? 128 : 255;
        }
        ctx.putImageData(datos, 0, 0);
      } else {
        const g = ctx.createLinearGradient(0, 0, c.ancho, c.alto);
        g.addColorStop(0, '#1d4ed8');
        g.addColorStop(1, '#f59e0b');
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, c.dibujo === 'mitad' ? c.ancho / 2 : c.ancho, c.alto);
      }
      return lienzo.convertToBlob({ type: c.tipo, quality: 0.95 });
    }

    const extension = c.tipo === 'image/png' ? 'png' : 'jpg';
    const archivo = new File([await dibujar()], `${c.nombre}.${extension}`, { type: c.tipo });
    const hecho = await compressImageForUpload(archivo);
    let decodificado: Resultado['decodificado'];
    try {
      const imagen = await createImageBitmap(hecho.file);
      const lienzo = new OffscreenCanvas(imagen.width, imagen.height);
      const ctx = lienzo.getContext('2d')!;
      ctx.drawImage(imagen, 0, 0);
      const px = ctx.getImageData(0, 0, imagen.width, imagen.height).data;
      let transparente = false;
      for (let i = 3; i < px.length; i += 4 * 97) if (px[i]! < 255) transparente = true;
      decodificado = { ancho: imagen.width, alto: imagen.height, transparente };
      imagen.close();
    } catch {
      decodificado = null;
    }
    return {
      igual: hecho.file === archivo,
      nombre: hecho.file.name,
      tipo: hecho.file.type,
      ancho: hecho.width,
      alto: hecho.height,
      entrada: archivo.size,
      salida: hecho.file.size,
      decodificado,
    };
  }, caso);
}

describe('compressImageForUpload in Chromium', () => {
  const casos: Array<[string, Caso, Partial<Resultado> & { menor?: boolean; transparente?: boolean }]> = [
    [
      'a large JPEG is scaled down to 2048 on its longest side',
      { nombre: 'foto', dibujo: 'degradado', tipo: 'image/jpeg', ancho: 4000, alto: 3000 },
      { igual: false, nombre: 'foto.jpg', tipo: 'image/jpeg', ancho: 2048, alto: 1536, transparente: false },
    ],
    [
      'a tall picture is scaled on its height',
      { nombre: 'alta', dibujo: 'degradado', tipo: 'image/jpeg', ancho: 1000, alto: 3000 },
      { igual: false, tipo: 'image/jpeg', ancho: 683, alto: 2048 },
    ],
    [
      'a small picture is sent as it is',
      { nombre: 'icono', dibujo: 'degradado', tipo: 'image/jpeg', ancho: 320, alto: 200 },
      { igual: true, nombre: 'icono.jpg', ancho: 320, alto: 200 },
    ],
    [
      'a heavy opaque PNG within the limit becomes a smaller JPEG of the same size',
      { nombre: 'captura', dibujo: 'ruido', tipo: 'image/png', ancho: 1200, alto: 900 },
      {
        igual: false,
        nombre: 'captura.jpg',
        tipo: 'image/jpeg',
        ancho: 1200,
        alto: 900,
        menor: true,
        transparente: false,
      },
    ],
    [
      'a large opaque PNG is scaled and becomes JPEG',
      { nombre: 'plano', dibujo: 'degradado', tipo: 'image/png', ancho: 3000, alto: 2000 },
      { igual: false, nombre: 'plano.jpg', tipo: 'image/jpeg', ancho: 2048, alto: 1365 },
    ],
    [
      'a large transparent PNG is scaled and keeps PNG and its transparency',
      { nombre: 'logo', dibujo: 'mitad', tipo: 'image/png', ancho: 4096, alto: 1024 },
      { igual: false, nombre: 'logo.png', tipo: 'image/png', ancho: 2048, alto: 512, transparente: true },
    ],
    [
      'a heavy transparent PNG within the limit is sent as it is',
      { nombre: 'sello', dibujo: 'velo', tipo: 'image/png', ancho: 1200, alto: 900 },
      { igual: true, nombre: 'sello.png', ancho: 1200, alto: 900, transparente: true },
    ],
    [
      'a file that does not decode is sent unchanged',
      { nombre: 'rota', dibujo: 'roto', tipo: 'image/png', ancho: 0, alto: 0 },
      { igual: true, nombre: 'rota.png', ancho: 0, alto: 0 },
    ],
  ];

  it.each(casos)('%s', async (_, caso, esperado) => {
    const r = await comprimir(pagina, caso);
    const { menor, transparente, ...campos } = esperado;
    expect(r).toMatchObject(campos);
    if (menor) expect(r.salida).toBeLessThan(r.entrada);
    if (!r.igual) {
      // What is sent is a real picture of the announced size.
      expect(r.decodificado).toMatchObject({ ancho: r.ancho, alto: r.alto });
    }
    if (transparente !== undefined) expect(r.decodificado?.transparente).toBe(transparente);
    if (caso.dibujo === 'roto') expect(r.decodificado).toBeNull();
  });
});
