/**
 * The open conversation of the main screen: its messages and everything shown beside them, the
 * composer's text and reply target, the feeds that follow it, and the routines of the data layer
 * wired to this state. Results of a conversation that is no longer open are dropped.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import {
  isBefore,
  jumpToMessage,
  loadOlder,
  openConversation,
  SerieApertura,
  sendDraft,
  showFilter,
  type ConversationExtensions,
  type DraftShell,
  type Notice,
  type OutboxShell,
  type PagingShell,
  type SideLoad,
} from '../../data/conversation';
import { answerMessage, askAssistant } from '../../data/assistant';
import { notifyMentions, runChatCommand } from '../../data/chatCommands';
import { identityGuard } from '../../data/identity';
import { listMembersWithCompanies, type MemberPerson } from '../../data/members';
import type { ChatMessage, OutboxEntry, ReactionRow } from '../../data/messages';
import { followConversation, type Following } from '../../data/following';
import { listPins } from '../../data/pins';
import { loadReactions, toggleReaction } from '../../data/reactions';
import { conversationTasksLoad, type AppTask } from '../../data/tareas';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import {
  addRejected,
  addToOutbox,
  cacheSnapshot,
  removeFromOutbox,
  setCachedMessages,
} from '../../device/cache';
import type { Traductores } from '../../i18n';
import type { Borradores } from '../conversacion/borradores';
import { irAMensaje } from '../conversacion/desplazamiento';
import {
  claveVista,
  esFiltroServidor,
  type Fijado,
  type FiltroConversacion,
  type Persona,
  type VistaFiltro,
} from '../conversacion/tipos';
import { usarVivo } from './usarVivo';

// One empty list for every "nothing", so that rows drawn from these are not redrawn on each render.
const SIN_FIJADOS: readonly Fijado[] = [];
const SIN_TAREAS: readonly AppTask[] = [];

const cacheMensajes = { cacheSnapshot, setCachedMessages, addToOutbox, removeFromOutbox, addRejected };

/** The text of a notice of the data layer in the interface language. */
export function textoDeAviso(t: Traductores, aviso: Notice): string {
  switch (aviso) {
    case 'errorUnexpected':
      return t.comun('errorUnexpected');
    case 'send_rejected':
    case 'unknown_command':
    case 'command_failed':
      return t.chat(aviso);
    default:
      return t.plano(aviso);
  }
}

export interface EntornoConversacion {
  t: Traductores;
  perfil: SessionProfile;
  perfilActual(): SessionProfile | null;
  hilo: ChatThread | null;
  borradores: Borradores;
  avisar(texto: string): void;
  refrescarLista(): Promise<void>;
  setNoLeidos(id: string, cantidad: number): void;
  setRechazados(entradas: OutboxEntry[]): void;
  setSinConexion(valor: boolean): void;
  /** The list of people (mentions, names) is replaced by the members of the opened conversation. */
  setPersonas(personas: Persona[]): void;
  /** What other features add to the conversation's routines (side loads, commands, mentions...). */
  extensiones?: ConversationExtensions;
  /** The switch that also sends the next text to WhatsApp: read at send time, turned off after it. */
  interruptorWhatsApp?: { leer(): boolean; poner(encendido: boolean): void };
}

function useConversacionAbierta(e: EntornoConversacion) {
  const { t, perfil, perfilActual, hilo } = e;
  const entorno = useRef(e);
  entorno.current = e;
  const serie = useRef(new SerieApertura()).current;
  const [mensajes, setMensajes, mensajesRef] = usarVivo<ChatMessage[]>([]);
  const [marcas, setMarcas] = usarVivo<Map<string, string>>(new Map());
  const [reacciones, setReacciones] = usarVivo<ReactionRow[]>([]);
  const [fijados, setFijados] = usarVivo<readonly Fijado[]>(SIN_FIJADOS);
  const [tareas, setTareas] = usarVivo<readonly AppTask[]>(SIN_TAREAS);
  const [miembros, setMiembros] = usarVivo<Set<string>>(new Set());
  const [escribiendo, setEscribiendo] = usarVivo('');
  const [respuesta, setRespuesta, respuestaRef] = usarVivo<ChatMessage | null>(null);
  const [texto, setTextoEstado, textoRef] = usarVivo('');
  const [filtro, setFiltro, filtroRef] = usarVivo<FiltroConversacion>('all');
  const [vista, setVista, vistaRef] = usarVivo<VistaFiltro | null>(null);
  const [cargandoAnteriores, setCargandoAnteriores] = usarVivo(false);
  const [buscandoSalto, setBuscandoSalto] = usarVivo(false);
  const idBorrador = useRef<string | null>(null);
  const enviando = useRef(false);
  const vaciando = useRef(false);
  const seguir = useRef<Following | null>(null);
  // The members with their companies: mentions are told through each one's company.
  const personas = useRef<readonly MemberPerson[]>([]);

  const shell = useMemo((): DraftShell & PagingShell & OutboxShell => {
    const aviso = (n: Notice) => entorno.current.avisar(textoDeAviso(entorno.current.t, n));
    const cargaFijados: SideLoad = {
      load: async (id) => {
        const pins = await listPins(id);
        return () => setFijados(pins.length > 0 ? pins : SIN_FIJADOS);
      },
      clear: () => setFijados(SIN_FIJADOS),
    };
    // Pins and tasks load beside the messages (and again on every reload); an empty answer keeps the
    // shared empty list so that the rows' inputs stay the same.
    const propias: SideLoad[] = [
      cargaFijados,
      conversationTasksLoad(
        () => entorno.current.perfilActual(),
        (id) => (entorno.current.hilo?.id === id ? entorno.current.hilo : null),
        (id, lista) => {
          if (serie.activo === id) setTareas(lista.length > 0 ? lista : SIN_TAREAS);
        },
      ),
    ];
    const hiloDe = (id: string) => {
      const abierto = entorno.current.hilo;
      return { id, name: abierto?.id === id ? abierto.name : null };
    };
    const comandos: ConversationExtensions = {
      askAssistant: async (perfil, id, pregunta) =>
        answerMessage(id, entorno.current.t.plano('assistantName'), await askAssistant(perfil, id, pregunta)),
      runChatCommand: async (perfil, id, texto) =>
        (await runChatCommand(perfil, hiloDe(id), texto, personas.current)) !== null,
      notifyMentions: (perfil, mensaje) =>
        notifyMentions(perfil, hiloDe(mensaje.thread_id), mensaje, personas.current),
    };
    return {
      profile: () => entorno.current.perfilActual(),
      serie,
      get extensions() {
        const dadas = entorno.current.extensiones;
        return { ...comandos, ...dadas, sideLoads: [...propias, ...(dadas?.sideLoads ?? [])] };
      },
      cache: cacheMensajes,
      messages: () => mensajesRef.current,
      updateMessages: (f) => setMensajes((previo) => f(previo)),
      setMemberIds: setMiembros,
      setReadReceipts: setMarcas,
      setReactions: setReacciones,
      setUnreadCount: (id, n) => entorno.current.setNoLeidos(id, n),
      setRejected: (r) => entorno.current.setRechazados(r),
      setOffline: (v) => entorno.current.setSinConexion(v),
      notify: aviso,
      reloadConversationList: () => entorno.current.refrescarLista(),
      composerText: () => textoRef.current,
      replyTarget: () => respuestaRef.current,
      whatsAppToggle: () => entorno.current.interruptorWhatsApp?.leer() ?? false,
      draftMessageId: () => idBorrador.current,
      setDraftMessageId: (id) => {
        idBorrador.current = id;
      },
      clearDraft: (id) => entorno.current.borradores.limpiar(id),
      resetComposer: () => {
        setTextoEstado('');
        setRespuesta(null);
        entorno.current.interruptorWhatsApp?.poner(false);
      },
      setWhatsAppToggle: (encendido) => entorno.current.interruptorWhatsApp?.poner(encendido),
      sendingDraft: enviando,
      flushing: vaciando,
      filter: () => {
        const f = filtroRef.current;
        return esFiltroServidor(f) ? f : 'all';
      },
      setFilter: (f) => {
        if (f === 'all' && filtroRef.current !== 'messages') setFiltro('all');
        else if (f !== 'all') setFiltro(f);
      },
      filteredMessages: () => vistaRef.current?.mensajes ?? [],
      updateFilteredMessages: (f) => {
        const hiloId = serie.activo;
        const actual = filtroRef.current;
        if (!hiloId || !esFiltroServidor(actual)) return;
        setVista((previo) => {
          const clave = claveVista(hiloId, actual);
          const base = previo?.clave === clave ? previo : null;
          return {
            clave,
            filtro: actual,
            mensajes: f(base?.mensajes ?? []),
            hayMas: base?.hayMas ?? false,
            cargando: false,
          };
        });
      },
      setHasMore: (mas) => {
        // The "all" list asks for older rows itself each time its first row changes.
        if (esFiltroServidor(filtroRef.current)) setVista((v) => (v ? { ...v, hayMas: mas } : v));
      },
      revealMessage: (id) => {
        setTimeout(() => irAMensaje(id), 60);
      },
    };
  }, [
    setTareas,
    serie,
    mensajesRef,
    setMensajes,
    setMiembros,
    setMarcas,
    setReacciones,
    setFijados,
    textoRef,
    respuestaRef,
    setTextoEstado,
    setRespuesta,
    filtroRef,
    setFiltro,
    vistaRef,
    setVista,
  ]);

  const hiloId = hilo?.id ?? null;

  // A new conversation (or none): reset what belongs to the previous one, before the next paint.
  useLayoutEffect(() => {
    serie.abrir(hiloId);
    setRespuesta(null);
    idBorrador.current = null;
    setTextoEstado(hiloId ? entorno.current.borradores.leer(hiloId) : '');
    setMiembros(new Set());
    // The previous conversation's people must not be offered for mentions here.
    entorno.current.setPersonas([]);
    personas.current = [];
    setMensajes([]);
    setMarcas(new Map());
    setReacciones([]);
    setFijados(SIN_FIJADOS);
    setTareas(SIN_TAREAS);
    setEscribiendo('');
    setVista(null);
    setCargandoAnteriores(false);
    setBuscandoSalto(false);
  }, [
    hiloId,
    serie,
    setRespuesta,
    setTextoEstado,
    setMiembros,
    setMensajes,
    setMarcas,
    setReacciones,
    setFijados,
    setTareas,
    setEscribiendo,
    setVista,
    setCargandoAnteriores,
    setBuscandoSalto,
  ]);

  // Loads and feeds of the open conversation.
  useEffect(() => {
    if (!hiloId) return;
    void openConversation(shell, { id: hiloId }, true);
    const seguimiento = followConversation({ ...shell, setTyping: (n) => setEscribiendo(n ?? '') }, hiloId);
    seguir.current = seguimiento;
    return () => {
      seguimiento.stop();
      if (seguir.current === seguimiento) seguir.current = null;
    };
  }, [hiloId, shell, setEscribiendo]);

  // The names of the members (mentions, authors) whenever the member set of the open conversation changes.
  const clavesMiembros = [...miembros].sort().join(',');
  useEffect(() => {
    if (!hiloId || clavesMiembros === '') return;
    const guardia = identityGuard(perfilActual, perfil);
    listMembersWithCompanies({ id: hiloId }, t.plano('personName'))
      .then(
        (lista) => lista,
        () => [], // no suggestions rather than somebody else's
      )
      .then((lista) => {
        if (guardia.stillCurrent() && serie.activo === hiloId) {
          personas.current = lista;
          entorno.current.setPersonas(lista);
        }
      });
  }, [hiloId, clavesMiembros, perfil, perfilActual, serie, t]);

  // The filter view of a server-paged filter is loaded for the open conversation.
  useEffect(() => {
    if (!hiloId || !esFiltroServidor(filtro)) return;
    if (vistaRef.current?.clave === claveVista(hiloId, filtro)) return;
    setVista({ clave: claveVista(hiloId, filtro), filtro, mensajes: [], hayMas: false, cargando: true });
    void showFilter(shell, filtro);
  }, [hiloId, filtro, shell, vistaRef, setVista]);

  const cambiarTexto = useCallback(
    (nuevo: string) => {
      setTextoEstado(nuevo);
      idBorrador.current = null;
    },
    [setTextoEstado],
  );

  const cargarAnteriores = useCallback(() => {
    const enVista = esFiltroServidor(filtroRef.current);
    if (enVista) setVista((v) => (v ? { ...v, cargando: true } : v));
    else setCargandoAnteriores(true);
    void loadOlder(shell).finally(() => {
      if (enVista) setVista((v) => (v ? { ...v, cargando: false } : v));
      else setCargandoAnteriores(false);
    });
  }, [shell, filtroRef, setVista, setCargandoAnteriores]);

  const saltarA = useCallback(
    (id: string) => {
      if (mensajesRef.current.some((m) => m.id === id)) {
        if (esFiltroServidor(filtroRef.current)) setFiltro('all');
        requestAnimationFrame(() => irAMensaje(id));
        return;
      }
      setBuscandoSalto(true);
      void jumpToMessage(shell, id).finally(() => setBuscandoSalto(false));
    },
    [shell, mensajesRef, filtroRef, setFiltro, setBuscandoSalto],
  );

  const alternarReaccion = useCallback(
    async (mensaje: ChatMessage, emoji: string) => {
      const guardia = identityGuard(perfilActual, perfil);
      try {
        await toggleReaction(perfil, mensaje, emoji);
        const filas = await loadReactions(mensaje.thread_id);
        if (guardia.stillCurrent() && serie.activo === mensaje.thread_id) setReacciones(filas);
      } catch {
        if (guardia.stillCurrent()) entorno.current.avisar(t.comun('errorUnexpected'));
      }
    },
    [perfil, perfilActual, serie, setReacciones, t],
  );

  /** Puts a found message into the open list, in its place by time, when it is not there yet. */
  const mostrarMensaje = useCallback(
    (m: ChatMessage) =>
      setMensajes((lista) => {
        if (m.thread_id !== serie.activo || lista.some((x) => x.id === m.id)) return lista;
        const despues = lista.findIndex((x) => isBefore(m, x));
        return despues < 0 ? [...lista, m] : [...lista.slice(0, despues), m, ...lista.slice(despues)];
      }),
    [serie, setMensajes],
  );

  const enviar = useCallback(() => sendDraft(shell), [shell]);
  /** Reads the open conversation again (after a task changed or was made). */
  const recargar = useCallback(() => {
    if (hiloId) void openConversation(shell, { id: hiloId }, false);
  }, [shell, hiloId]);
  const avisarEscritura = useCallback(() => seguir.current?.typing(), []);

  return {
    shell: shell as OutboxShell,
    mensajes,
    marcas,
    reacciones,
    fijados,
    setFijados,
    mostrarMensaje,
    tareas,
    recargar,
    escribiendo,
    respuesta,
    setRespuesta,
    texto,
    cambiarTexto,
    filtro,
    setFiltro,
    vista,
    cargandoAnteriores,
    buscandoSalto,
    cargarAnteriores,
    saltarA,
    alternarReaccion,
    enviar,
    avisarEscritura,
  };
}

export const usarConversacionAbierta = useConversacionAbierta;
