/**
 * Draws the task report as page-sized images and puts them together as an A4 PDF. The page draws the
 * report itself (html2canvas), so what the web view can show, any script or emoji included, is what
 * the PDF holds; both libraries are loaded only when a report is made. Every text goes in as text,
 * never as markup.
 */
import type { TaskReport } from '../../data/tareas';
import { crearCaptura } from './captura';
import {
  barra,
  bloquesTarea,
  encabezadoModo,
  escribirBloque,
  hoyLocal,
  rangoGrafico,
  type Hoja,
  type OpcionesInforme,
  type Textos,
} from './reglas';

const PAGINA = { ancho: 1000, alto: 1414, margen: 48 };
const FORMATO = { ancho: PAGINA.ancho, alto: PAGINA.alto, escala: 1.5, calidad: 0.85 };
// Pages per html2canvas call: fewer calls, but a taller canvas (1500 × 2121 pixels a page).
const POR_CAPTURA = 4;
// A chart row taller than this is a name that would not fit on a page beside its bar.
const FILA_MAXIMA = 1200;

export interface Informe {
  pdf: Blob;
  paginas: number;
}

function estilo(el: HTMLElement, css: Partial<CSSStyleDeclaration>): HTMLElement {
  Object.assign(el.style, css);
  return el;
}

function div(css: Partial<CSSStyleDeclaration>, texto?: string): HTMLDivElement {
  const el = document.createElement('div');
  estilo(el, css);
  if (texto !== undefined) el.textContent = texto;
  return el;
}

export async function dibujarInforme(
  titulo: string,
  opciones: OpcionesInforme,
  datos: TaskReport,
  tx: Textos,
): Promise<Informe> {
  const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import('html2canvas'), import('jspdf')]);
  const soporte = div({
    position: 'fixed',
    left: '-12000px',
    top: '0',
    width: `${PAGINA.ancho}px`,
    background: '#ffffff',
    color: '#000000',
    fontSize: '18px',
    lineHeight: '1.5',
    fontFamily: 'Arial, sans-serif',
    // The capture's copy has none of the interface's style sheets: nothing the pages inherit may
    // come from them, or the copy would break lines where the measured pages did not.
    fontFeatureSettings: 'normal',
  });
  soporte.setAttribute('aria-hidden', 'true');
  document.body.append(soporte);
  try {
    const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
    let imagenes = 0;
    // Each page's image goes into the PDF as soon as it is encoded, in order.
    const captura = crearCaptura(html2canvas, FORMATO, (jpeg) => {
      if (imagenes > 0) doc.addPage();
      // A name of its own: otherwise jsPDF hashes every image to find repeated ones.
      doc.addImage(jpeg, 'JPEG', 0, 0, 210, 297, `p${imagenes}`, 'FAST');
      imagenes += 1;
    });
    // The pages of the next capture, stacked; the last one is the page being filled.
    let lote = div({});
    soporte.append(lote);
    let pagina = nuevaPagina();

    function nuevaPagina(): HTMLDivElement {
      const p = div({
        position: 'relative',
        boxSizing: 'border-box',
        width: `${PAGINA.ancho}px`,
        height: `${PAGINA.alto}px`,
        padding: `${PAGINA.margen}px`,
        background: '#ffffff',
        overflow: 'hidden',
      });
      p.append(div({ fontSize: '15px', color: 'dimgray', marginBottom: '24px' }, titulo));
      lote.append(p);
      return p;
    }
    const fondoUtil = () => pagina.getBoundingClientRect().bottom - PAGINA.margen;
    const cabe = (el: Element) => el.getBoundingClientRect().bottom <= fondoUtil();
    const vacia = () => pagina.childElementCount <= 1;

    async function capturarLote(): Promise<void> {
      const n = lote.childElementCount;
      if (n === 0) return;
      await captura.capturar(lote, n);
      // Copied: the finished pages leave the document, which holds at most one capture's worth.
      lote.remove();
      lote = div({});
      soporte.append(lote);
    }

    async function terminarPagina(): Promise<void> {
      if (lote.childElementCount >= POR_CAPTURA) await capturarLote();
      pagina = nuevaPagina();
    }

    const hoja: Hoja<HTMLDivElement> = {
      poner(texto, negrita) {
        const b = div(
          { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere', wordBreak: 'break-word', marginBottom: '14px' },
          texto,
        );
        b.style.fontWeight = negrita ? '700' : '400';
        pagina.append(b);
        return b;
      },
      cambiar: (b, texto) => void (b.textContent = texto),
      quitar: (b) => b.remove(),
      cabe,
      vacia,
      terminarPagina,
    };
    const escribir = (texto: string, negrita = false) => escribirBloque(hoja, texto, negrita);

    await document.fonts.ready;
    await escribir(tx('gantt_pdf_title'), true);
    await escribir(encabezadoModo(opciones, tx));

    if (opciones.sections.has('chart') && datos.tasks.length > 0) {
      const rango = rangoGrafico(datos.tasks, opciones, hoyLocal());
      await escribir(`${tx('gantt_pdf_chart')}: ${rango.inicio} – ${rango.fin}`, true);
      for (const tarea of datos.tasks) {
        const pista = div({
          flex: '1 1 auto',
          position: 'relative',
          height: '22px',
          background: 'whitesmoke',
        });
        const b = barra(tarea, rango);
        if (b) {
          pista.append(
            div({
              position: 'absolute',
              top: '0',
              bottom: '0',
              left: `${b.izquierda}%`,
              width: `${b.ancho}%`,
              background: 'steelblue',
            }),
          );
        }
        const fila = (nombre: string) => {
          const f = div({ display: 'flex', alignItems: 'center', gap: '16px', marginBottom: '12px' });
          f.append(div({ flex: '0 0 320px', width: '320px', overflowWrap: 'anywhere' }, nombre), pista);
          return f;
        };
        let f = fila(tarea.name);
        pagina.append(f);
        if (f.getBoundingClientRect().height > FILA_MAXIMA) {
          f.remove();
          await escribir(tarea.name);
          f = fila('');
          pagina.append(f);
        }
        if (!cabe(f) && !vacia()) {
          f.remove();
          await terminarPagina();
          pagina.append(f);
        }
      }
      await terminarPagina();
    }

    const comentarios = new Map<string, typeof datos.comments>();
    for (const c of datos.comments) {
      const lista = comentarios.get(c.task_id);
      if (lista) lista.push(c);
      else comentarios.set(c.task_id, [c]);
    }
    for (const tarea of datos.tasks) {
      const bloques = bloquesTarea(
        tarea,
        opciones.sections,
        comentarios.get(tarea.id) ?? [],
        datos.names,
        tx,
      );
      for (const b of bloques) await escribir(b.texto, b.negrita);
    }
    if (!vacia()) await terminarPagina();
    // The page started last holds only its header.
    pagina.remove();
    await capturarLote();
    await captura.terminar();
    return { pdf: doc.output('blob'), paginas: imagenes };
  } finally {
    soporte.remove();
  }
}
