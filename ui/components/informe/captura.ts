/**
 * Turns finished report pages into JPEG images, in order. Several pages go through one html2canvas
 * call, drawn into one canvas that every call reuses. Each call copies the document into a frame and
 * waits for it to load: the next call's copy loads while the previous pages are drawn and encoded, and
 * waits for the canvas before it draws.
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

const senal = () => {
  let dar!: () => void;
  const p = new Promise<void>((r) => (dar = r));
  return { p, dar };
};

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
  let error: { e: unknown } | null = null;
  let entregado: Promise<void> = Promise.resolve();
  // The canvas is free once the last call's pages are cut out of it.
  let libre: Promise<void> = Promise.resolve();
  // At most one copy waits for the canvas: the next waits until that one has it.
  let esperando: Promise<void> = Promise.resolve();
  let dibujos: Promise<void> = Promise.resolve();

  const fallar = (e: unknown) => void (error ??= { e });

  /** Cuts each drawn page out of the canvas and encodes it, one at a time (each encoder holds a copy). */
  async function codificar(paginas: number): Promise<void> {
    const ctx = hoja.getContext('2d');
    if (!ctx) throw new Error('lienzo');
    for (let i = 0; i < paginas; i++) {
      ctx.drawImage(lienzo, 0, i * alto, ancho, alto, 0, 0, ancho, alto);
      const imagen = await jpeg(hoja, f.calidad);
      entregado = entregado.then(() => entregar(imagen));
      entregado.catch(fallar);
    }
  }

  return {
    async capturar(lote, paginas) {
      await esperando;
      if (error) throw error.e;
      const previo = libre;
      const suelto = senal();
      const tomado = senal();
      libre = suelto.p;
      esperando = tomado.p;
      // html2canvas copies the document before its first wait.
      const dibujo = html2canvas(lote, {
        canvas: lienzo,
        scale: f.escala,
        backgroundColor: '#ffffff',
        logging: false,
        // Only the pages and the elements holding them are copied: neither the interface behind the
        // dialog nor its style sheets (the pages carry all their style inline).
        ignoreElements: (el) => !(el.contains(lote) || lote.contains(el)),
        // Called once the copy has loaded, right before drawing.
        onclone: async () => {
          await previo;
          tomado.dar();
          if (error) throw error.e;
          // Sized once, for the most pages a call takes: a new size would allocate it again. The last
          // call's scale and offset go; its pixels are painted over (the background is opaque).
          if (lienzo.height < alto * paginas) {
            lienzo.width = ancho;
            lienzo.height = alto * paginas;
          }
          lienzo.getContext('2d')?.setTransform(1, 0, 0, 1, 0, 0);
        },
      });
      const hecho = dibujo.then(
        () => codificar(paginas),
        (e) => {
          tomado.dar();
          throw e;
        },
      );
      const terminado = hecho.catch(fallar).finally(suelto.dar);
      dibujos = dibujos.then(() => terminado);
    },
    async terminar() {
      try {
        await dibujos;
        await entregado;
      } finally {
        // Their pixels are in the PDF now: given back at once rather than whenever they are collected.
        for (const l of [lienzo, hoja]) l.width = l.height = 0;
      }
      if (error) throw error.e;
    },
  };
}
