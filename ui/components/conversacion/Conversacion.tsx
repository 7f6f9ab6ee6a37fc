import { useLayoutEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ChatMessage, OutboxEntry, ReactionRow } from '../../data/messages';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { ClaveChat, Traductores } from '../../i18n';
import { navegarConFlechas } from '../capas';
import { Icono } from '../Iconos';
import { Avatar } from '../lista/Avatar';
import { conAtajo, personaDelHilo, plataformaDelNavegador } from '../lista/hilos';
import { TextoAdjunto } from '../lista/TextoAdjunto';
import { usarHayAnteriores, type ConsultaAnteriores } from './anteriores';
import type { ContextoAdjuntos, ContextoFilas, ContextoWhatsApp } from './contexto';
import { listaRenderizada } from './filas';
import { ListaMensajes } from './ListaMensajes';
import { reaccionesPorMensaje } from './reacciones';
import { primeros } from './textoMensaje';
import {
  claveVista,
  FILTROS,
  type Fijado,
  type FiltroConversacion,
  type Persona,
  type TareaDelHilo,
  type VistaFiltro,
} from './tipos';

const ETIQUETA_FILTRO: Record<FiltroConversacion, ClaveChat> = {
  all: 'labelAll',
  messages: 'labelMessages',
  tasks: 'labelTasks',
  files: 'labelFiles',
  activity: 'chat_filter_log',
};

export interface PropsConversacion {
  t: Traductores;
  /** The interface language, used as the locale of times and day names. */
  idioma: string;
  sesion: SessionProfile;
  hilo: ChatThread;
  /** The display title (computed title, else the thread's name). */
  titulo: string;
  /** For a task thread: the thread it was opened from, if known. */
  hiloPadre: ChatThread | null;
  alVolverAlPadre?: () => void;
  avatares: ReadonlyMap<string, PhotoInfo>;

  mensajes: readonly ChatMessage[];
  tareas: readonly TareaDelHilo[];
  /** Other members' last read times by user id. */
  marcasLectura: ReadonlyMap<string, string>;
  fijados: readonly Fijado[];
  reacciones: readonly ReactionRow[];
  /** The people list: mention marks and suggestions. */
  personas: readonly Persona[];
  /** Who is typing now; "" for nobody. */
  escribiendo: string;
  rechazados: readonly OutboxEntry[];

  filtro: FiltroConversacion;
  alCambiarFiltro: (filtro: FiltroConversacion) => void;
  vista: VistaFiltro | null;
  /** Asks whether the thread has a message older than the cursor (the data layer's check). */
  consultarAnteriores: ConsultaAnteriores;
  /** An older "all" page is being fetched. */
  cargandoAnteriores: boolean;
  alCargarAnteriores: () => void;
  /** A jump is fetching older pages. */
  buscandoSalto: boolean;
  alSaltarA: (mensajeId: string) => void;

  alAlternarReaccion: (mensaje: ChatMessage, emoji: string) => Promise<void>;
  alResponder: (mensaje: ChatMessage) => void;
  /** The message menu's forward, pin or unpin, edit and delete; the pinned bar unpins with the same. */
  alReenviar?: (mensaje: ChatMessage) => void;
  alFijar?: (mensaje: Pick<ChatMessage, 'id' | 'thread_id'>, fijado: boolean) => void;
  alEditar?: (mensaje: ChatMessage) => void;
  alBorrar?: (mensaje: ChatMessage) => void;
  alReintentar: (entrada: OutboxEntry) => void;
  alAviso: (texto: string) => void;

  /** Opens the message search; the button exists only with it. */
  alBuscar?: () => void;
  alEditarGrupo: () => void;
  /** Opens the task report; the button exists only with it. */
  alInforme?: () => void;
  /** The action bar under a task row (the shell knows the tasks and runs their actions). */
  accionesTarea?: (mensaje: ChatMessage) => ReactNode;
  /** The conversation's WhatsApp link as the rows use it; nothing of WhatsApp is shown without it. */
  whatsApp?: ContextoWhatsApp;
  /** The thread actions menu of the header. */
  menu: ReactNode;

  /** The composer at the foot of the view. */
  compositor: ReactNode;
  /** Failed uploads and the file cards' actions. */
  adjuntos?: ContextoAdjuntos;
  /** Files dropped onto the conversation, in order; dropping is offered only with it. */
  alSoltarArchivos?: (archivos: File[]) => void;
}

const llevaArchivos = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

/**
 * The older-rows button: for "all" and "messages" while older messages exist; for the other filters
 * while their server page set says so.
 */
export function estadoAnteriores(
  filtro: FiltroConversacion,
  vista: VistaFiltro | null,
  hiloId: string,
  hayEnTodo: boolean,
  cargandoTodo: boolean,
): { hay: boolean; cargando: boolean } {
  if (filtro === 'all' || filtro === 'messages') return { hay: hayEnTodo, cargando: cargandoTodo };
  if (!vista || vista.clave !== claveVista(hiloId, filtro)) return { hay: false, cargando: false };
  return { hay: vista.hayMas, cargando: vista.cargando };
}

function Cabecera(p: PropsConversacion) {
  const { t, hilo } = p;
  const tarea = hilo.context_type === 'task';
  const otro = personaDelHilo(hilo, p.sesion.userId);
  const tipo = hilo.context_type === 'personal' ? 'persona' : tarea ? 'tarea' : 'grupo';
  return (
    <header className="chat-cabecera">
      <div className="chat-cabecera__izq">
        {tarea && p.hiloPadre && p.alVolverAlPadre ? (
          <button type="button" className="chat-volver" onClick={p.alVolverAlPadre}>
            <Icono nombre="volver" />
            {p.hiloPadre.name || t.chat('screenChats')}
          </button>
        ) : null}
        <Avatar
          nombre={p.titulo}
          semilla={otro}
          foto={otro ? p.avatares.get(otro) : null}
          tipo={tipo}
          tam="chico"
          locale={p.idioma}
        />
        <div className="chat-cabecera__titulos">
          <h2>{p.titulo || hilo.name}</h2>
          {hilo.description ? <small>{hilo.description}</small> : null}
        </div>
      </div>
      <div className="chat-cabecera__der">
        {p.alBuscar ? (
          <button
            type="button"
            className="vq-boton-icono"
            aria-label={t.chat('search_messages')}
            title={conAtajo(t.chat('search_messages'), 'F', plataformaDelNavegador())}
            onClick={p.alBuscar}
          >
            <Icono nombre="buscar" />
          </button>
        ) : null}
        {hilo.context_type === 'project' ? (
          <button
            type="button"
            className="vq-boton-icono"
            aria-label={t.chat('edit_chat_title')}
            title={t.chat('edit_chat_title')}
            onClick={p.alEditarGrupo}
          >
            <Icono nombre="grupo" />
          </button>
        ) : null}
        {p.alInforme ? (
          <button
            type="button"
            className="vq-boton-icono"
            aria-label={t.chat('gantt_pdf_export')}
            title={t.chat('gantt_pdf_export')}
            onClick={p.alInforme}
          >
            <Icono nombre="informe" />
          </button>
        ) : null}
        {p.menu}
      </div>
    </header>
  );
}

const LARGO_FIJADO = 70;

/**
 * The open thread: header, content filters, pinned bar, the message list, who is typing, and the
 * composer given by the shell.
 */
export function Conversacion(p: PropsConversacion) {
  const { t, hilo, filtro } = p;
  const filas = useMemo(
    () =>
      listaRenderizada({ hiloId: hilo.id, mensajes: p.mensajes, tareas: p.tareas, filtro, vista: p.vista }),
    [hilo.id, p.mensajes, p.tareas, filtro, p.vista],
  );
  const nombres = useMemo(() => p.personas.map((x) => x.name), [p.personas]);
  const fijados = useMemo(() => new Set(p.fijados.map((f) => f.message_id)), [p.fijados]);
  const reacciones = useMemo(() => reaccionesPorMensaje(p.reacciones), [p.reacciones]);
  const rechazados = useMemo(
    () => p.rechazados.filter((r) => r.threadId === hilo.id),
    [p.rechazados, hilo.id],
  );
  // Rows are redrawn only when what they show changes, not on every keystroke in the composer: the
  // callbacks reach them through a reference that always holds the latest ones.
  const llamadas = useRef(p);
  useLayoutEffect(() => {
    llamadas.current = p;
  });
  const ctx = useMemo<ContextoFilas>(
    () => ({
      t,
      locale: p.idioma,
      usuarioId: p.sesion.userId,
      nombres,
      fijados,
      marcasLectura: p.marcasLectura,
      reacciones,
      alAlternarReaccion: (m, emoji) => llamadas.current.alAlternarReaccion(m, emoji),
      alResponder: (m) => llamadas.current.alResponder(m),
      alReenviar: (m) => llamadas.current.alReenviar?.(m),
      alFijar: (m, fijado) => llamadas.current.alFijar?.(m, fijado),
      alEditar: (m) => llamadas.current.alEditar?.(m),
      alBorrar: (m) => llamadas.current.alBorrar?.(m),
      alAviso: (texto) => llamadas.current.alAviso(texto),
      accionesTarea: p.accionesTarea,
      adjuntos: p.adjuntos,
      whatsApp: p.whatsApp,
    }),
    [
      t,
      p.idioma,
      p.sesion.userId,
      nombres,
      fijados,
      p.marcasLectura,
      reacciones,
      p.accionesTarea,
      p.adjuntos,
      p.whatsApp,
    ],
  );
  // Entering and leaving child elements fire their own events: a counter tells when the drag has left.
  const [arrastres, setArrastres] = useState(0);
  const soltar = p.alSoltarArchivos;
  const eventosSoltar = soltar
    ? {
        onDragEnter: (e: DragEvent) => {
          if (llevaArchivos(e)) setArrastres((n) => n + 1);
        },
        onDragLeave: (e: DragEvent) => {
          if (llevaArchivos(e)) setArrastres((n) => Math.max(0, n - 1));
        },
        onDragOver: (e: DragEvent) => {
          if (llevaArchivos(e)) e.preventDefault();
        },
        onDrop: (e: DragEvent) => {
          setArrastres(0);
          const archivos = Array.from(e.dataTransfer?.files ?? []);
          if (archivos.length === 0) return;
          e.preventDefault();
          soltar(archivos);
        },
      }
    : {};
  const hayEnTodo = usarHayAnteriores(hilo.id, p.mensajes, p.consultarAnteriores);
  const vistaActual = p.vista && p.vista.clave === claveVista(hilo.id, filtro) ? p.vista : null;

  return (
    <main className="conversation" data-paridad="canales.conversacion|Conversación" {...eventosSoltar}>
      <Cabecera {...p} />
      <div className="filters">
        <span>{t.chat('chat_filter_show')}</span>
        {/* One Tab stop for the five filters; the arrows move between them. */}
        <div
          className="vq-segmentos"
          role="group"
          aria-label={t.chat('chat_filter_show')}
          onKeyDown={(e) =>
            navegarConFlechas(e, Array.from(e.currentTarget.querySelectorAll('button')), true)
          }
        >
          {FILTROS.map((f) => (
            <button
              key={f}
              type="button"
              className={f === filtro ? 'current' : undefined}
              aria-pressed={f === filtro}
              tabIndex={f === filtro ? 0 : -1}
              onClick={() => f !== filtro && p.alCambiarFiltro(f)}
            >
              {t.chat(ETIQUETA_FILTRO[f])}
            </button>
          ))}
        </div>
      </div>
      {p.fijados.length > 0 ? (
        <div className="pinned">
          <Icono nombre="fijar" tam={14} />
          <span className="pinned__etiqueta">{t.chat('labelPinned')}</span>
          {p.fijados.map((f) => (
            <span key={f.message_id} className="pinned__fijado">
              <button
                type="button"
                className="pinned__mensaje"
                title={f.content}
                onClick={() => p.alSaltarA(f.message_id)}
              >
                {f.content ? (
                  <TextoAdjunto texto={primeros(f.content, LARGO_FIJADO)} />
                ) : (
                  t.chat('labelPinned')
                )}
              </button>
              {p.alFijar ? (
                <button
                  type="button"
                  className="vq-boton-icono pinned__quitar"
                  aria-label={t.plano('unpin')}
                  title={t.plano('unpin')}
                  onClick={() => p.alFijar?.({ id: f.message_id, thread_id: hilo.id }, true)}
                >
                  <Icono nombre="cerrar" tam={12} />
                </button>
              ) : null}
            </span>
          ))}
        </div>
      ) : null}
      <div className="chat-fondo">
        <ListaMensajes
          key={hilo.id}
          ctx={ctx}
          filas={filas}
          mensajes={p.mensajes}
          filtro={filtro}
          cambios={[p.tareas, p.vista]}
          rechazados={rechazados}
          anteriores={estadoAnteriores(filtro, p.vista, hilo.id, hayEnTodo, p.cargandoAnteriores)}
          alCargarAnteriores={p.alCargarAnteriores}
          cargandoVista={vistaActual?.cargando === true && vistaActual.mensajes.length === 0}
          buscandoSalto={p.buscandoSalto}
          alVerTodo={() => p.alCambiarFiltro('all')}
          alReintentar={p.alReintentar}
        />
      </div>
      {p.escribiendo ? (
        <div className="typing" role="status">
          <span className="typing__puntos" aria-hidden="true">
            <span />
            <span />
            <span />
          </span>
          {p.escribiendo} {t.chat('chat_typing')}
        </div>
      ) : null}
      {p.compositor}
      {arrastres > 0 ? (
        <div className="chat-soltar" aria-hidden="true">
          <Icono nombre="adjunto" tam={22} />
          {t.chat('chat_drop_to_send')}
        </div>
      ) : null}
    </main>
  );
}
