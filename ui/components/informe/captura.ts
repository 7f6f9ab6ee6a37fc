/**
 * Turns finished report pages into JPEG images, in order. Several pages go through one html2canvas
 * call (each call copies the document into a frame and waits for it to load), drawn into one canvas
 * that every call reuses. Once they are drawn, the next call starts, and its copy loads while the
 * pages are cut out of the canvas and encoded.
 */
import type html2canvasTipo from 'html2canvas';

type Html2canvas = typeof html2canvasTipo;

/** The page element's size in CSS pixels, drawn at `escala`; the JPEG quality. */
export interface Formato {
  ancho: number;
  alto: number;
  escala: number;
  calidad: number;
}

export interface Captura {
  /**
   * Takes the `paginas` finished pages stacked in `lote`. Resolves once they are copied: the caller
   * may then take them out of the document. They are drawn, encoded and handed over later.
   */
  capturar(lote: HTMLElement, paginas: number): Promise<void>;
  /** Resolves once every page taken has been handed over; rejects with the first failure. */
  terminar(): Promise<void>;
}

function jpeg(lienzo: HTMLCanvasElement, calidad: number): Promise<Uint8Array> {
  return new Promise((listo, fallo) =>
    lienzo.toBlob(
      (b) => (b ? b.arrayBuffer().then((a) => listo(new Uint8Array(a)), fallo) : fallo(new Error('jpeg'))),
      'image/jpeg',
      calidad,
    ),
  );
}

interface Pedido {
  lote: HTMLElement;
  paginas: number;
  copiado: () => void;
  rechazado: (e: unknown) => void;
}

/** `entregar` gets each page's JPEG, in page order. */
export function crearCaptura(
  html2canvas: Html2canvas,
  f: Formato,
  entregar: (jpeg: Uint8Array) => void,
): Captura {
  const ancho = Math.round(f.ancho * f.escala);
  const alto = Math.round(f.alto * f.escala);
  const lienzo = document.createElement('canvas');
  // One page: the encoder takes its own copy when it is asked, so every page is cut into this one.
  const hoja = document.createElement('canvas');
  hoja.width = ancho;
  hoja.height = alto;
  const cola: Pedido[] = [];
  let ocupado = false;
  let error: { e: unknown } | null = null;
  let entregado: Promise<void> = Promise.resolve();
  let alVaciarse: (() => void) | null = null;

  function fallar(e: unknown): void {
    error ??= { e };
    for (const p of cola.splice(0)) p.rechazado(e);
    ocupado = false;
    alVaciarse?.();
  }

  /** Cuts each drawn page out of the canvas and starts encoding it. */
  function codificar(paginas: number): Promise<Uint8Array>[] {
    const ctx = hoja.getContext('2d');
    if (!ctx) throw new Error('lienzo');
    const imagenes: Promise<Uint8Array>[] = [];
    for (let i = 0; i < paginas; i++) {
      ctx.drawImage(lienzo, 0, i * alto, ancho, alto, 0, 0, ancho, alto);
      const imagen = jpeg(hoja, f.calidad);
      imagen.catch(() => {});
      imagenes.push(imagen);
    }
    return imagenes;
  }

  function siguiente(): void {
    const p = cola.shift();
    if (!p) {
      ocupado = false;
      alVaciarse?.();
      return;
    }
    ocupado = true;
    // html2canvas copies the document before its first wait.
    const dibujo = html2canvas(p.lote, {
      canvas: lienzo,
      scale: f.escala,
      backgroundColor: '#ffffff',
      logging: false,
      // Only the pages and the elements holding them are copied: neither the interface behind the
      // dialog nor its style sheets (the pages carry all their style inline).
      ignoreElements: (el) => !(el.contains(p.lote) || p.lote.contains(el)),
      // Called once the copy has loaded, right before drawing: until then the canvas still holds the
      // previous pages. A new size clears it and the drawing state the last call left (scale, offset).
      onclone: () => {
        lienzo.width = ancho;
        lienzo.height = alto * p.paginas;
      },
    });
    p.copiado();
    dibujo.then(() => {
      if (error) return;
      // The next pages are copied first: their copy loads while these are encoded.
      siguiente();
      try {
        for (const imagen of codificar(p.paginas)) {
          entregado = entregado.then(() => imagen).then(entregar);
          entregado.catch(fallar);
        }
      } catch (e) {
        fallar(e);
      }
    }, fallar);
  }

  return {
    capturar(lote, paginas) {
      if (error) return Promise.reject(error.e);
      return new Promise((copiado, rechazado) => {
        cola.push({ lote, paginas, copiado, rechazado });
        if (!ocupado) siguiente();
      });
    },
    async terminar() {
      while (ocupado) await new Promise<void>((listo) => (alVaciarse = listo));
      alVaciarse = null;
      try {
        await entregado;
      } finally {
        // Their pixels are in the PDF now: given back at once rather than whenever they are collected.
        for (const l of [lienzo, hoja]) l.width = l.height = 0;
      }
      if (error) throw error.e;
    },
  };
}
