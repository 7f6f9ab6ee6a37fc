import { useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import type { ChatMessage, OutboxEntry } from '../../data/messages';
import { Icono } from '../Iconos';
import { Burbuja } from './Burbuja';
import type { ContextoFilas } from './contexto';
import { cercaDelFondo } from './desplazamiento';
import { agruparFilas, tipoFila } from './filas';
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
  const forzar = useRef(true);
  // The list's size and place as last seen: older rows are put on top relative to these.
  const medida = useRef<{ alto: number; arriba: number } | null>(null);
  const primera = useRef<{ id: string; filtro: FiltroConversacion } | null>(null);
  const raton = usarMarcaRaton(lista);

  const medir = () => {
    const el = lista.current;
    if (el) medida.current = { alto: el.scrollHeight, arriba: el.scrollTop };
  };
  const alFondo = () => {
    const el = lista.current;
    if (el) el.scrollTop = el.scrollHeight;
  };

  useLayoutEffect(() => {
    const el = lista.current;
    if (!el) return;
    const antes = primera.current;
    const ahora = filas[0]?.id;
    if (antes && antes.filtro !== filtro) forzar.current = true;
    const puestasEncima =
      antes !== null &&
      antes.filtro === filtro &&
      ahora !== antes.id &&
      filas.some((m, i) => i > 0 && m.id === antes.id);
    if (puestasEncima && medida.current) {
      el.scrollTop = el.scrollHeight - medida.current.alto + medida.current.arriba;
    } else if (pegado.current || forzar.current) {
      alFondo();
      if (p.mensajes.length > 0) forzar.current = false;
    }
    primera.current = ahora === undefined ? null : { id: ahora, filtro };
    medir();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the list moves only when these change
  }, [filas, p.mensajes, p.rechazados, filtro, ...p.cambios]);

  // The list also changes size without any change of rows: the reply bar or the typing line takes room,
  // the window is resized, the typeface arrives. A reader at the bottom stays there.
  useEffect(() => {
    const el = lista.current;
    if (!el) return;
    const seguir = () => {
      if (pegado.current) alFondo();
      medir();
    };
    const observador = typeof ResizeObserver === 'function' ? new ResizeObserver(seguir) : null;
    observador?.observe(el);
    let vivo = true;
    void document.fonts?.ready.then(() => vivo && seguir());
    return () => {
      vivo = false;
      observador?.disconnect();
    };
  }, []);

  const alDesplazar = () => {
    const el = lista.current;
    if (el) pegado.current = cercaDelFondo(el);
    medir();
    raton.alDesplazar();
  };
  // Pictures finish loading after the rows are laid out; the load event does not bubble, so it is caught
  // on its way down.
  const alCargarRecurso = () => {
    if (pegado.current) alFondo();
    medir();
  };

  const rechazados = p.rechazados;
  const vacio = filas.length === 0 && rechazados.length === 0;
  // Built again only when the rows or what they show change: typing in the composer redraws the view
  // around the list, not every row in it.
  const elementos = useMemo<ReactNode[]>(() => {
    const ahora = new Date();
    return agruparFilas(filas).map((e) => {
      if (e.tipo === 'fecha') {
        return (
          <div key={e.clave} className="fecha">
            <span>{textoDia(e.fecha, ahora, ctx.locale)}</span>
          </div>
        );
      }
      const m = e.mensaje;
      switch (tipoFila(m)) {
        case 'sistema':
          return <FilaSistema key={m.id} mensaje={m} ctx={ctx} />;
        case 'tarea':
          return <FilaTarea key={m.id} mensaje={m} ctx={ctx} />;
        default:
          return <Burbuja key={m.id} mensaje={m} otroAutor={e.otroAutor} ctx={ctx} />;
      }
    });
  }, [filas, ctx]);

  return (
    <div
      ref={lista}
      className="messages"
      data-mensajes=""
      onScroll={alDesplazar}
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
      {elementos}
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
