import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { filaConParada, filaSiguiente, ordenarParadas, type TeclaFilas } from './focoFilas';
import type { ChatMessage, OutboxEntry } from '../../data/messages';
import { Icono } from '../Iconos';
import { usarListaVirtual } from '../listaVirtual';
import { Burbuja } from './Burbuja';
import type { ContextoFilas } from './contexto';
import {
  cercaDelFondo,
  enElFondo,
  EVENTO_MOSTRAR_MENSAJE,
  filaAnclada,
  irAMensaje,
  type FilaEnVista,
} from './desplazamiento';
import { agruparFilas, tipoFila, type ElementoLista } from './filas';
import { FilaSistema, FilaTarea } from './FilaSistema';
import { textoDia } from './tiempo';
import type { FiltroConversacion } from './tipos';

export interface PropsListaMensajes {
  ctx: ContextoFilas;
  /** The rows to draw, oldest first. */
  filas: readonly ChatMessage[];
  /** The loaded messages of the thread; any change of these (or of the rest below) re-applies scrolling. */
  mensajes: readonly ChatMessage[];
  filtro: FiltroConversacion;
  /** Anything else whose change may move the list: tasks, the filter view. */
  cambios: readonly unknown[];
  rechazados: readonly OutboxEntry[];
  anteriores: { hay: boolean; cargando: boolean };
  alCargarAnteriores: () => void;
  /** The filter view is loading and has no rows yet. */
  cargandoVista: boolean;
  buscandoSalto: boolean;
  alVerTodo: () => void;
  alReintentar: (entrada: OutboxEntry) => void;
}

// Heights of rows not measured yet: a one-line bubble and a day separator, the 2 px gap included.
const ALTO_FILA = 58;
const ALTO_FECHA = 42;
const HUECO_FILAS = 2;
// How long the anchored row is held after the last drawing or measurement that moved rows around it.
const ASENTAR_MS = 300;
const claveElemento = (e: ElementoLista) => (e.tipo === 'fecha' ? e.clave : e.mensaje.id);

const TEXTO_VACIO = {
  tasks: (t: ContextoFilas['t']) => t.plano('noTasksHere'),
  files: (t: ContextoFilas['t']) => t.plano('noFilesHere'),
  activity: (t: ContextoFilas['t']) => t.plano('noActivityHere'),
} as const;

function Cargando({ t }: { t: ContextoFilas['t'] }) {
  return (
    <div className="empty" role="status">
      <span className="vq-girando vq-girando--chico" aria-hidden="true" />
      {t.chat('loading')}
    </div>
  );
}

/** The row that is under the pointer carries `data-mouse`, so its actions show. */
function useMarcaRaton(lista: React.RefObject<HTMLDivElement | null>) {
  const marcada = useRef<Element | null>(null);
  const puntero = useRef<{ x: number; y: number } | null>(null);

  const marcar = (fila: Element | null) => {
    if (marcada.current === fila) return;
    marcada.current?.removeAttribute('data-mouse');
    fila?.setAttribute('data-mouse', '');
    marcada.current = fila;
  };
  const filaEn = (objetivo: EventTarget | null): Element | null => {
    const el = objetivo instanceof Element ? objetivo.closest('.fila') : null;
    return el && lista.current?.contains(el) ? el : null;
  };

  useEffect(() => {
    const limpiar = () => {
      puntero.current = null;
      marcar(null);
    };
    const alSalirDelDocumento = (e: MouseEvent) => {
      if (!e.relatedTarget) limpiar();
    };
    window.addEventListener('blur', limpiar);
    document.addEventListener('mouseout', alSalirDelDocumento);
    return () => {
      window.removeEventListener('blur', limpiar);
      document.removeEventListener('mouseout', alSalirDelDocumento);
    };
  }, []);

  return {
    alMover: (e: React.MouseEvent) => {
      puntero.current = { x: e.clientX, y: e.clientY };
      marcar(filaEn(e.target));
    },
    alSalir: () => {
      puntero.current = null;
      marcar(null);
    },
    alDesplazar: () => {
      const p = puntero.current;
      if (p && typeof document.elementFromPoint === 'function')
        marcar(filaEn(document.elementFromPoint(p.x, p.y)));
    },
  };
}

// The interface names its hooks in Spanish; the local name keeps the hook lint rules working here.
const usarMarcaRaton = useMarcaRaton;

/**
 * The scrolling list of a thread. It follows the bottom while the reader is there, keeps the reading
 * place when older rows are put on top, and jumps to the bottom when the thread or the filter changes.
 */
export function ListaMensajes(p: PropsListaMensajes) {
  const { ctx, filas, filtro } = p;
  const { t } = ctx;
  const lista = useRef<HTMLDivElement | null>(null);
  const pegado = useRef(true);
  // Nothing below the view: only such a list follows its bottom when its size changes without a change
  // of rows. A reader who has moved up, if only a little, keeps what they read: the rows measured as they
  // come into view would otherwise pull them back down.
  const alFinal = useRef(true);
  const forzar = useRef(true);
  // The list's size and place as last seen: older rows are put on top relative to these.
  const medida = useRef<{ alto: number; arriba: number } | null>(null);
  // The rows as last laid out (their ids), and for which filter.
  const previas = useRef<{ ids: readonly string[]; filtro: FiltroConversacion } | null>(null);
  const filasCaja = useRef<HTMLDivElement | null>(null);
  const raton = usarMarcaRaton(lista);
  const entradas = useMemo(() => agruparFilas(filas), [filas]);
  const { virtual, indices, relleno } = usarListaVirtual({
    lista,
    cantidad: entradas.length,
    clave: (i) => claveElemento(entradas[i]!),
    estimar: (i) => (entradas[i]!.tipo === 'fecha' ? ALTO_FECHA : ALTO_FILA),
    hueco: HUECO_FILAS,
  });
  // A message asked for by a jump whose row is not drawn yet: the list scrolls to it first.
  const pedido = useRef<string | null>(null);

  // The message rows in view and how far below the list's top each is. Rows put on top, and then
  // measured, must leave the first of them that is still there where it was (the anchored row). Day
  // separators are no anchor: the one above the old first row goes away when older rows of the same day
  // come in.
  const enVista = useRef<FilaEnVista[]>([]);
  const ancla = useRef<FilaEnVista | null>(null);
  const anclar = useRef(false);
  const soltarTras = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const medir = () => {
    const el = lista.current;
    if (!el) return;
    medida.current = { alto: el.scrollHeight, arriba: el.scrollTop };
    const caja = el.getBoundingClientRect();
    enVista.current = [];
    for (const f of el.querySelectorAll<HTMLElement>('.messages__fila[data-ancla]')) {
      const r = f.getBoundingClientRect();
      if (r.bottom > caja.top && r.top < caja.bottom)
        enVista.current.push({ clave: f.getAttribute('data-ancla')!, desde: r.top - caja.top });
    }
    if (enVista.current[0]) ancla.current = enVista.current[0];
  };
  // While older rows come in, the anchored row is put back where it was after every drawing and every
  // measurement of the rows around it, until the reader moves the list or the sizes have settled.
  const reponerAncla = () => {
    const el = lista.current;
    const a = ancla.current;
    if (!anclar.current || !el || !a) return;
    clearTimeout(soltarTras.current);
    soltarTras.current = setTimeout(soltarAncla, ASENTAR_MS);
    const fila = Array.from(el.querySelectorAll<HTMLElement>('.messages__fila[data-ancla]')).find(
      (f) => f.getAttribute('data-ancla') === a.clave,
    );
    if (!fila) return;
    const desvio = fila.getBoundingClientRect().top - el.getBoundingClientRect().top - a.desde;
    if (Math.abs(desvio) >= 1) virtual.scrollBy(desvio);
  };
  useLayoutEffect(reponerAncla);

  // One Tab stop for the whole list: the row last focused (or the newest drawn) holds it.
  const filaElegida = useRef<string | null>(null);
  const filasDibujadas = () =>
    Array.from(filasCaja.current?.querySelectorAll<HTMLElement>('.messages__fila[data-ancla]') ?? []);
  const repartirParadas = () => {
    const drawn = filasDibujadas();
    const id = filaConParada(
      drawn.map((f) => f.getAttribute('data-ancla')!),
      filaElegida.current,
    );
    ordenarParadas(drawn, drawn.find((f) => f.getAttribute('data-ancla') === id) ?? null);
  };
  useLayoutEffect(repartirParadas);
  const alEnfocar = (e: FocusEvent<HTMLDivElement>) => {
    const fila = (e.target as HTMLElement).closest<HTMLElement>('.messages__fila[data-ancla]');
    const id = fila?.getAttribute('data-ancla') ?? null;
    if (id === null || id === filaElegida.current) return;
    filaElegida.current = id;
    repartirParadas();
  };
  const alTeclear = (e: KeyboardEvent<HTMLDivElement>) => {
    soltarAncla();
    const objetivo = e.target as HTMLElement;
    if (!objetivo.matches('.messages__fila[data-ancla]')) return;
    if (!['ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key)) return;
    const drawn = filasDibujadas();
    const ids = drawn.map((f) => f.getAttribute('data-ancla')!);
    const id = filaSiguiente(ids, objetivo.getAttribute('data-ancla'), e.key as TeclaFilas);
    e.preventDefault();
    drawn.find((f) => f.getAttribute('data-ancla') === id)?.focus();
  };
  useEffect(() => () => clearTimeout(soltarTras.current), []);
  // The list is moved through the virtualiser, never by writing its position: the virtualiser corrects
  // the position itself when rows above the view are measured, from the last position it was told of,
  // and would undo a write it has not seen yet. Going to the bottom follows the bottom until the rows
  // drawn there are measured.
  const alFondo = () => {
    const el = lista.current;
    if (!el) return;
    if (virtual.options.count > 0) virtual.scrollToEnd();
    else el.scrollTop = el.scrollHeight;
  };

  useLayoutEffect(() => {
    const el = lista.current;
    if (!el) return;
    const antes = previas.current;
    if (antes && antes.filtro !== filtro) forzar.current = true;
    const ids = filas.map((m) => m.id);
    const anclada =
      antes && antes.filtro === filtro && medida.current
        ? filaAnclada(antes.ids, ids, enVista.current)
        : null;
    // A list at its bottom stays there whatever came in above: the tasks of the thread, loaded after its
    // messages, put their rows among them.
    if (pegado.current || forzar.current) {
      alFondo();
      if (p.mensajes.length > 0) forzar.current = false;
    } else if (anclada && medida.current) {
      ancla.current = anclada;
      // The anchored row may not be drawn yet: the grown height is the first guess.
      virtual.scrollToOffset(el.scrollHeight - medida.current.alto + medida.current.arriba);
      anclar.current = true;
      reponerAncla();
    }
    previas.current = { ids, filtro };
    if (!anclar.current) medir();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the list moves only when these change
  }, [filas, p.mensajes, p.rechazados, filtro, ...p.cambios]);

  // The button above the rows changes or goes away once the oldest page is in: a reader up the list keeps
  // the row in view where it was.
  // A change of filter goes to the bottom instead.
  const { hay, cargando } = p.anteriores;
  const filtroBoton = useRef(filtro);
  useLayoutEffect(() => {
    const mismoFiltro = filtroBoton.current === filtro;
    filtroBoton.current = filtro;
    if (!mismoFiltro || pegado.current || !ancla.current) return;
    anclar.current = true;
    reponerAncla();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of the button moves the rows
  }, [hay, cargando, filtro]);

  // The list also changes size without any change of rows: the reply bar or the typing line takes room,
  // the window is resized, the typeface arrives, rows are measured. A reader at the very bottom stays
  // there.
  useEffect(() => {
    const el = lista.current;
    if (!el) return;
    const seguir = () => {
      if (anclar.current) return reponerAncla();
      if (alFinal.current) alFondo();
      medir();
    };
    const observador = typeof ResizeObserver === 'function' ? new ResizeObserver(seguir) : null;
    observador?.observe(el);
    // Rows measured after they are drawn make the content taller or shorter.
    if (filasCaja.current) observador?.observe(filasCaja.current);
    let vivo = true;
    void document.fonts?.ready.then(() => vivo && seguir());
    return () => {
      vivo = false;
      observador?.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- what it calls reads refs only
  }, []);

  useEffect(() => {
    const el = lista.current;
    if (!el) return;
    const alPedir = (e: Event) => {
      const id = (e as CustomEvent<string>).detail;
      const indice = entradas.findIndex((x) => x.tipo === 'fila' && x.mensaje.id === id);
      if (indice < 0) return;
      e.preventDefault();
      pedido.current = id;
      anclar.current = false;
      virtual.scrollToIndex(indice, { align: 'center' });
    };
    el.addEventListener(EVENTO_MOSTRAR_MENSAJE, alPedir);
    return () => el.removeEventListener(EVENTO_MOSTRAR_MENSAJE, alPedir);
  }, [entradas, virtual]);
  // Once the asked-for row is drawn, it is centred and highlighted like any other.
  useLayoutEffect(() => {
    const id = pedido.current;
    if (id && lista.current?.ownerDocument.getElementById(`message-${id}`)) {
      pedido.current = null;
      irAMensaje(id, lista.current.ownerDocument);
    }
  });

  // The reader moving the list ends the holding of the anchored row.
  const soltarAncla = () => {
    if (!anclar.current) return;
    anclar.current = false;
    medir();
  };
  const alDesplazar = () => {
    const el = lista.current;
    if (el) {
      pegado.current = cercaDelFondo(el);
      alFinal.current = enElFondo(el);
    }
    if (!anclar.current) medir();
    raton.alDesplazar();
  };
  // Pictures finish loading after the rows are laid out; the load event does not bubble, so it is caught
  // on its way down.
  const alCargarRecurso = () => {
    if (anclar.current) return reponerAncla();
    if (pegado.current) alFondo();
    medir();
  };

  const rechazados = p.rechazados;
  const vacio = filas.length === 0 && rechazados.length === 0;
  // Built again only when the rows or what they show change: typing in the composer redraws the view
  // around the list, not every row in it. Only the rows being drawn are built.
  const elementos = useMemo<ReactNode[]>(() => {
    const ahora = new Date();
    return indices.map((i) => {
      const e = entradas[i]!;
      let fila: ReactNode;
      if (e.tipo === 'fecha') {
        fila = (
          <div className="fecha">
            <span>{textoDia(e.fecha, ahora, ctx.locale)}</span>
          </div>
        );
      } else {
        const m = e.mensaje;
        switch (tipoFila(m)) {
          case 'sistema':
            fila = <FilaSistema mensaje={m} ctx={ctx} />;
            break;
          case 'tarea':
            fila = <FilaTarea mensaje={m} ctx={ctx} />;
            break;
          default:
            fila = <Burbuja mensaje={m} otroAutor={e.otroAutor} ctx={ctx} />;
        }
      }
      return (
        <div
          key={claveElemento(e)}
          className="messages__fila"
          data-index={i}
          data-ancla={e.tipo === 'fila' ? e.mensaje.id : undefined}
          ref={virtual.measureElement}
        >
          {fila}
        </div>
      );
    });
  }, [indices, entradas, ctx, virtual]);

  return (
    <div
      ref={lista}
      className="messages"
      data-mensajes=""
      onScroll={alDesplazar}
      onWheel={soltarAncla}
      onPointerDown={soltarAncla}
      onKeyDown={alTeclear}
      onFocus={alEnfocar}
      onLoadCapture={alCargarRecurso}
      onMouseMove={raton.alMover}
      onMouseLeave={raton.alSalir}
    >
      {p.anteriores.hay ? (
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico mas-antiguos"
          disabled={p.anteriores.cargando}
          aria-busy={p.anteriores.cargando}
          onClick={p.alCargarAnteriores}
        >
          {p.anteriores.cargando ? (
            <>
              <span className="vq-girando vq-girando--chico" aria-hidden="true" />
              {t.chat('loading')}
            </>
          ) : (
            t.chat('chat_load_more')
          )}
        </button>
      ) : null}
      <div ref={filasCaja} className="messages__filas" style={relleno}>
        {elementos}
      </div>
      {p.cargandoVista ? (
        <Cargando t={t} />
      ) : vacio ? (
        <div className="empty">
          <span>
            {filtro === 'all' || filtro === 'messages' ? t.chat('stateNoMessages') : TEXTO_VACIO[filtro](t)}
          </span>
          {filtro !== 'all' ? (
            <button type="button" className="vq-boton vq-boton--texto" onClick={p.alVerTodo}>
              {t.plano('backToAll')}
            </button>
          ) : null}
        </div>
      ) : null}
      {p.buscandoSalto ? <Cargando t={t} /> : null}
      {rechazados.map((r) => (
        <div key={r.id} className="fila fila--mia">
          <div className="bubble mine rejected">
            <div className="bubble__texto">{r.content}</div>
            <div className="bubble__nota">
              <Icono nombre="alerta" tam={13} />
              {t.plano('messageNotSent')}
            </div>
            <div className="bubble__botones">
              <button
                type="button"
                className="vq-boton vq-boton--fantasma vq-boton--chico"
                onClick={() => void navigator.clipboard?.writeText(r.content).catch(() => undefined)}
              >
                <Icono nombre="copiar" tam={13} />
                {t.plano('copy')}
              </button>
              <button
                type="button"
                className="vq-boton vq-boton--primario vq-boton--chico"
                onClick={() => p.alReintentar(r)}
              >
                <Icono nombre="reabrir" tam={13} />
                {t.plano('retry')}
              </button>
            </div>
          </div>
        </div>
      ))}
    </div>
  );
}
