/**
 * The main screen of one signed-in session: rail, conversation list, the open conversation and the
 * dialogs, with the work that runs in the background while the session lasts. It is mounted once per
 * user and company, so everything it holds starts empty again when either changes.
 */
import { AnimatePresence } from 'framer-motion';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { loadPhotos, type CrmClient, type PhotoInfo } from '../../data/account';
import { startOutboxFlush } from '../../data/conversation';
import { reloadConversationList } from '../../data/conversationList';
import type { ListedPerson } from '../../data/groupEditing';
import { identityGuard } from '../../data/identity';
import { followSession } from '../../data/following';
import { personalPair, setConversationActive, type ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import { hasOlderMessages, type ChatMessage, type OutboxEntry } from '../../data/messages';
import { addToOutbox, cacheSnapshot, openCache, removeRejected, setCachedThreads } from '../../device/cache';
import type { Idioma, Traductores } from '../../i18n';
import { Compositor } from '../conversacion/Compositor';
import { GrabadorVoz } from '../conversacion/GrabadorVoz';
import { Conversacion } from '../conversacion/Conversacion';
import { DialogoCompartirWhatsApp } from '../conversacion/DialogoCompartirWhatsApp';
import { SelectorArchivosPlataforma } from '../conversacion/SelectorArchivosPlataforma';
import type { Borradores } from '../conversacion/borradores';
import { enfocarCompositor } from '../conversacion/focoCompositor';
import { DialogoConfirmar } from '../DialogoConfirmar';
import { Icono } from '../Iconos';
import { MenuHilo, type ConfirmacionHilo } from '../lista/MenuHilo';
import { DialogoGrupo } from '../lista/DialogoGrupo';
import { PanelWhatsApp } from '../lista/PanelWhatsApp';
import type { ContextoWhatsApp } from '../conversacion/contexto';
import { DialogoNuevoChat } from '../lista/DialogoNuevoChat';
import { enfocarBusquedaDeLista, enfocarHilo } from '../lista/focoLista';
import { ListaHilos } from '../lista/ListaHilos';
import { Rail } from '../lista/Rail';
import { usarTareas } from '../tareas/usarTareas';
import { Ajustes } from './Ajustes';
import { escucharAtajos } from './atajos';
import { usarAccionesMensaje } from './usarAccionesMensaje';
import { usarAdjuntos } from './usarAdjuntos';
import { usarAvisos } from './usarAvisos';
import { usarConversacionAbierta } from './usarConversacionAbierta';
import { usarVivo } from './usarVivo';
import { usarWhatsApp } from './usarWhatsApp';

/** Pauses before each new read of a list that could not be read: then every 15 s. */
const PAUSAS_LISTA_MS = [2000, 5000, 15000];

export type Pantalla = 'chats' | 'new' | 'group' | 'settings';

export interface PropsPantallaPrincipal {
  t: Traductores;
  idioma: Idioma;
  tema: string;
  perfil: SessionProfile;
  /** The signed-in profile as it is now; async results check it before they are applied. */
  perfilActual(): SessionProfile | null;
  borradores: Borradores;
  pantalla: Pantalla;
  setPantalla(p: Pantalla): void;
  avisar(texto: string): void;
  barra: ReactNode;
  avisosActivos: boolean;
  alSalir(): void;
  alCambiarEmpresa(institutionId: string): void;
  alCambiarIdioma(idioma: Idioma): void;
  alCambiarTema(tema: string): void;
  alPermitirAvisos(): void;
}

// The report dialog and what it draws with are fetched the first time a report is asked for.
const DialogoReporte = lazy(() =>
  import('../informe/DialogoReporte').then((m) => ({ default: m.DialogoReporte })),
);

// The cached conversations are the rows the list refresh stored there.
const cache = {
  setCachedThreads,
  cacheSnapshot: () => {
    const { threads, rejected } = cacheSnapshot();
    return { threads: threads as ChatThread[], rejected: rejected as OutboxEntry[] };
  },
};

export function PantallaPrincipal(p: PropsPantallaPrincipal) {
  const { t, perfil, perfilActual } = p;
  const [hilos, setHilos, hilosRef] = usarVivo<ChatThread[]>([]);
  const [titulos, setTitulos] = usarVivo<Map<string, string>>(new Map());
  const [noLeidos, setNoLeidos] = usarVivo<Map<string, number>>(new Map());
  const [verArchivados, setVerArchivados, verArchivadosRef] = usarVivo(false);
  const [busqueda, setBusqueda] = usarVivo('');
  const [soloNoLeidos, setSoloNoLeidos] = usarVivo(false);
  const [personas, setPersonas] = usarVivo<ListedPerson[]>([]);
  const [clientes, setClientes] = usarVivo<CrmClient[]>([]);
  const [sinConexion, setSinConexion] = usarVivo(false);
  const [rechazados, setRechazados] = usarVivo<OutboxEntry[]>([]);
  const [seleccionado, setSeleccionado, seleccionadoRef] = usarVivo<ChatThread | null>(null);
  const [confirmacion, setConfirmacion] = usarVivo<{ tipo: ConfirmacionHilo; hilo: ChatThread } | null>(null);
  const [avatares, setAvatares] = usarVivo<Map<string, PhotoInfo>>(new Map());
  // The conversation whose task report dialog is open.
  const [informe, setInforme] = usarVivo<string | null>(null);
  const pedidosFoto = useRef(new Set<string>());

  const refrescarLista = useCallback(
    () =>
      reloadConversationList<OutboxEntry>({
        profile: perfilActual,
        showArchived: () => verArchivadosRef.current,
        openThreadId: () => seleccionadoRef.current?.id ?? null,
        cache,
        setThreads: setHilos,
        setUnreadCounts: setNoLeidos,
        setTitles: setTitulos,
        setRejected: setRechazados,
        setOffline: setSinConexion,
        closeConversation: () => setSeleccionado(null),
      }),
    [
      perfilActual,
      verArchivadosRef,
      seleccionadoRef,
      setHilos,
      setNoLeidos,
      setTitulos,
      setRechazados,
      setSinConexion,
      setSeleccionado,
    ],
  );

  const ponerNoLeidos = useCallback(
    (id: string, cantidad: number) =>
      setNoLeidos((previo) => (previo.get(id) === cantidad ? previo : new Map(previo).set(id, cantidad))),
    [setNoLeidos],
  );

  const whatsApp = usarWhatsApp({ perfil, perfilActual, hilos, hilo: seleccionado });
  const { tambienRef, setTambien, enviarTexto } = whatsApp;
  const interruptorWhatsApp = useMemo(
    () => ({ leer: () => tambienRef.current, poner: setTambien }),
    [tambienRef, setTambien],
  );
  const extensionesWhatsApp = useMemo(() => ({ sendToWhatsApp: enviarTexto }), [enviarTexto]);

  const abierta = usarConversacionAbierta({
    t,
    perfil,
    perfilActual,
    hilo: seleccionado,
    borradores: p.borradores,
    avisar: p.avisar,
    refrescarLista,
    setNoLeidos: ponerNoLeidos,
    setRechazados,
    setSinConexion,
    setPersonas,
    extensiones: extensionesWhatsApp,
    interruptorWhatsApp,
  });

  // Changes of the list and events about the user's conversations, from the backend's feeds.
  useEffect(
    () =>
      followSession({
        profile: perfilActual,
        serie: abierta.shell.serie,
        closeConversation: () => setSeleccionado(null),
        reloadConversationList: refrescarLista,
      }),
    [perfilActual, abierta.shell.serie, verArchivados, refrescarLista, setSeleccionado],
  );

  // A list that could not be read (the backend out of reach, a refused answer) is read again until it
  // can be: the feeds only tell of changes, and none may come for a long while.
  useEffect(() => {
    if (!sinConexion) return;
    let vivo = true;
    let reloj: ReturnType<typeof setTimeout> | undefined;
    const intentar = (n: number) => {
      reloj = setTimeout(
        () =>
          void refrescarLista().finally(() => {
            if (vivo) intentar(n + 1);
          }),
        PAUSAS_LISTA_MS[Math.min(n, PAUSAS_LISTA_MS.length - 1)],
      );
    };
    intentar(0);
    return () => {
      vivo = false;
      clearTimeout(reloj);
    };
  }, [sinConexion, refrescarLista]);

  // Texts written offline go out as soon as the backend answers again (once the cache holds the queue).
  const [cacheAbierta, setCacheAbierta] = usarVivo(false);
  useEffect(() => {
    if (!cacheAbierta) return;
    return startOutboxFlush(abierta.shell);
    // Started once per session; the shell reads everything live.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cacheAbierta]);

  // The cached state first, then the backend's. Once per session: opening the cache again would start
  // from a fresh snapshot and could drop what the outbox and the rejected list hold.
  useEffect(() => {
    const guardia = identityGuard(perfilActual, perfil);
    let vivo = true;
    void openCache(perfil.userId, perfil.institutionId)
      .then((instantanea) => {
        if (!vivo || !guardia.stillCurrent()) return;
        setRechazados(instantanea.rejected as OutboxEntry[]);
        if (instantanea.threads.length > 0 && hilosRef.current.length === 0) {
          setHilos(instantanea.threads as ChatThread[]);
        }
      })
      .catch(() => {})
      .finally(() => {
        if (!vivo) return;
        setCacheAbierta(true);
        void refrescarLista();
      });
    return () => {
      vivo = false;
    };
  }, [perfil, perfilActual, refrescarLista, setHilos, setRechazados, hilosRef, setCacheAbierta]);

  // A person who just signed in starts in the list's search, not on the page body; focus someone
  // already put elsewhere is left alone.
  useEffect(() => {
    const activo = document.activeElement;
    if (!activo || activo === document.body) enfocarBusquedaDeLista();
  }, [perfil.userId]);

  // The archived switch only reloads the list.
  const archivadosAntes = useRef(verArchivados);
  useEffect(() => {
    if (archivadosAntes.current === verArchivados) return;
    archivadosAntes.current = verArchivados;
    void refrescarLista();
  }, [verArchivados, refrescarLista]);

  // Photos and colours, asked once per person and session.
  useEffect(() => {
    const ids = new Set<string>([perfil.userId]);
    for (const h of hilos) {
      if (h.context_type !== 'personal' || !h.context_id) continue;
      for (const id of personalPair(h.context_id) ?? []) ids.add(id);
    }
    for (const persona of personas) ids.add(persona.id);
    const nuevos = [...ids].filter((id) => !pedidosFoto.current.has(id));
    if (nuevos.length === 0) return;
    for (const id of nuevos) pedidosFoto.current.add(id);
    const guardia = identityGuard(perfilActual, perfil);
    loadPhotos(nuevos)
      .then((fotos) => {
        if (guardia.stillCurrent()) setAvatares((previo) => new Map([...previo, ...fotos]));
      })
      .catch(() => {});
  }, [hilos, personas, perfil, perfilActual, setAvatares]);

  const { setPantalla } = p;
  const abrirNuevoChat = useCallback(() => setPantalla('new'), [setPantalla]);
  // The badge stays until the opening has written the read mark (a failed load leaves it unread).
  const elegirHilo = useCallback(
    (hilo: ChatThread | null) => {
      setSeleccionado(hilo);
      setConfirmacion(null);
    },
    [setSeleccionado, setConfirmacion],
  );
  // A conversation that opens, and a reply that starts, leave the user in the composer.
  const hiloAbierto = seleccionado?.id ?? null;
  useEffect(() => {
    if (hiloAbierto) enfocarCompositor();
  }, [hiloAbierto]);
  const { setRespuesta } = abierta;
  const responder = useCallback(
    (mensaje: ChatMessage) => {
      setRespuesta(mensaje);
      enfocarCompositor();
    },
    [setRespuesta],
  );

  const accionesMensaje = usarAccionesMensaje({
    t,
    locale: p.idioma,
    perfil,
    perfilActual,
    hilo: seleccionado,
    hilos,
    titulos,
    avatares,
    avisar: p.avisar,
    recargar: abierta.recargar,
    setFijados: abierta.setFijados,
    abrirHilo: (hilo) => {
      if (seleccionadoRef.current?.id !== hilo.id) elegirHilo(hilo);
      abierta.setFiltro('all');
      setPantalla('chats');
    },
    mostrarMensaje: abierta.mostrarMensaje,
  });
  const { alBuscar } = accionesMensaje.acciones;

  useEffect(
    () =>
      escucharAtajos({
        nuevo: abrirNuevoChat,
        buscar: alBuscar,
        lista: () => void enfocarBusquedaDeLista(),
      }),
    [abrirNuevoChat, alBuscar],
  );

  const adjuntos = usarAdjuntos({
    t,
    perfil,
    perfilActual,
    hiloId: seleccionado?.id ?? null,
    shell: abierta.shell,
    avisar: p.avisar,
    refrescarLista,
    recargar: abierta.recargar,
  });
  const { adjuntarVarios } = adjuntos;
  const soltarArchivos = useCallback((archivos: File[]) => void adjuntarVarios(archivos), [adjuntarVarios]);

  const tituloAbierto = seleccionado
    ? titulos.get(seleccionado.id) || seleccionado.name || t.chat('chat_fallback')
    : '';
  const tareas = usarTareas({
    t,
    perfil,
    perfilActual,
    hilo: seleccionado,
    titulo: tituloAbierto,
    tareas: abierta.tareas,
    hilos,
    titulos,
    elegirHilo,
    irAChats: () => setPantalla('chats'),
    recargar: abierta.recargar,
    avisar: p.avisar,
  });
  // Choosing a conversation in the list leaves any task chat's way back behind.
  const { olvidarPadre } = tareas;
  const elegirDeLista = useCallback(
    (hilo: ChatThread | null) => {
      olvidarPadre();
      elegirHilo(hilo);
    },
    [olvidarPadre, elegirHilo],
  );
  usarAvisos({
    usuarioId: perfil.userId,
    activos: p.avisosActivos,
    hilos,
    cuerpo: t.plano('notifications'),
    abrirHilo: (hilo) => {
      elegirDeLista(hilo);
      setPantalla('chats');
    },
  });

  // What the rows of the open conversation show and do about WhatsApp.
  const { activo: waActivo, personas: waPersonas, resultados: waResultados, enviar: waEnviar } = whatsApp;
  const { setCompartir, reconocer } = whatsApp;
  const tareasAbiertas = abierta.tareas;
  const hiloWa = seleccionado?.id ?? null;
  const conProyecto = Boolean(seleccionado?.project_id);
  const contextoWhatsApp = useMemo<ContextoWhatsApp | undefined>(() => {
    if (!hiloWa) return undefined;
    const propias = new Set(
      tareasAbiertas
        .filter((t) => t.user_id === perfil.userId || t.user_responsability_id === perfil.userId)
        .map((t) => t.id),
    );
    return {
      activo: waActivo,
      conProyecto,
      personas: waPersonas,
      usuarios: personas,
      resultados: waResultados,
      tareasPropias: propias,
      alCompartir: (accion, id, nombre) => setCompartir({ hiloId: hiloWa, accion, id, nombre }),
      alReintentar: (accion, id) => void waEnviar(hiloWa, accion, id),
      alReconocer: reconocer,
    };
  }, [
    hiloWa,
    conProyecto,
    waActivo,
    waPersonas,
    personas,
    waResultados,
    tareasAbiertas,
    perfil.userId,
    setCompartir,
    waEnviar,
    reconocer,
  ]);
  const conWhatsApp = useMemo(
    () =>
      new Set([...whatsApp.enlaces.values()].filter((l) => l.status === 'active').map((l) => l.thread_id)),
    [whatsApp.enlaces],
  );

  const hayHilos = hilos.length > 0;
  const bienvenida = useMemo(
    () => (
      <main className="panel welcome">
        <div className="vq-vacio">
          <Icono nombre="chats" tam={36} />
          {hayHilos ? (
            <h2>{t.plano('pickChat')}</h2>
          ) : (
            <>
              <h2>{t.comun('appName')}</h2>
              <p>{t.plano('intro')}</p>
            </>
          )}
        </div>
      </main>
    ),
    [hayHilos, t],
  );
  const locale = p.idioma;
  const devolverFoco = (id: string) => setTimeout(() => enfocarHilo(id), 60);
  const principal = seleccionado ? (
    <Conversacion
      key={seleccionado.id}
      t={t}
      idioma={p.idioma}
      sesion={perfil}
      hilo={seleccionado}
      titulo={tituloAbierto}
      hiloPadre={tareas.padre}
      alVolverAlPadre={tareas.volverAlPadre}
      avatares={avatares}
      mensajes={abierta.mensajes}
      tareas={abierta.tareas}
      accionesTarea={tareas.accionesTarea}
      marcasLectura={abierta.marcas}
      fijados={abierta.fijados}
      reacciones={abierta.reacciones}
      personas={personas}
      escribiendo={abierta.escribiendo}
      rechazados={rechazados}
      filtro={abierta.filtro}
      alCambiarFiltro={abierta.setFiltro}
      vista={abierta.vista}
      consultarAnteriores={hasOlderMessages}
      cargandoAnteriores={abierta.cargandoAnteriores}
      alCargarAnteriores={abierta.cargarAnteriores}
      buscandoSalto={abierta.buscandoSalto}
      alSaltarA={abierta.saltarA}
      alAlternarReaccion={abierta.alternarReaccion}
      alResponder={responder}
      alReenviar={accionesMensaje.acciones.alReenviar}
      alFijar={accionesMensaje.acciones.alFijar}
      alEditar={accionesMensaje.acciones.alEditar}
      alBorrar={accionesMensaje.acciones.alBorrar}
      alBuscar={alBuscar}
      alInforme={() => setInforme(seleccionado.id)}
      alReintentar={(entrada) => {
        // Back into the queue for the next flush.
        removeRejected(entrada.id);
        addToOutbox(entrada);
        setRechazados(cacheSnapshot().rejected as OutboxEntry[]);
      }}
      alAviso={p.avisar}
      alEditarGrupo={() => setPantalla('group')}
      adjuntos={adjuntos.contexto}
      alSoltarArchivos={soltarArchivos}
      whatsApp={contextoWhatsApp}
      menu={
        <MenuHilo
          t={t}
          perfil={perfil}
          hilo={seleccionado}
          alCambiarNoLeidos={ponerNoLeidos}
          alDeseleccionar={() => elegirHilo(null)}
          alRefrescarLista={() => void refrescarLista()}
          alDevolverFoco={devolverFoco}
          alConfirmar={(tipo) => setConfirmacion({ tipo, hilo: seleccionado })}
          alAviso={p.avisar}
        />
      }
      compositor={
        <Compositor
          t={t}
          idioma={p.idioma}
          usuarioId={perfil.userId}
          hiloId={seleccionado.id}
          texto={abierta.texto}
          alCambiarTexto={abierta.cambiarTexto}
          borradores={p.borradores}
          respuesta={abierta.respuesta}
          alCancelarRespuesta={() => abierta.setRespuesta(null)}
          personas={personas}
          avatares={avatares}
          alEscribir={abierta.avisarEscritura}
          alEnviar={abierta.enviar}
          alCrearTarea={tareas.abrirCrear}
          alAdjuntar={soltarArchivos}
          alAbrirPlataforma={adjuntos.abrirSelector}
          listandoPlataforma={adjuntos.listando}
          whatsApp={waActivo ? { encendido: whatsApp.tambien, alCambiar: whatsApp.setTambien } : undefined}
          grabador={
            <GrabadorVoz
              key={seleccionado.id}
              perfil={perfil}
              hilo={seleccionado}
              t={t}
              onSent={(mensaje) => {
                adjuntos.contexto.alCambiarMensaje(mensaje);
                void refrescarLista();
              }}
              onError={(texto) => p.avisar(texto ?? t.comun('errorUnexpected'))}
              alCancelarPorCambio={() => p.avisar(t.plano('voiceCancelledSwitch'))}
              alAdjuntoFallido={(mensaje, archivo) => adjuntos.registrarFallo(mensaje, archivo, 'upload')}
              textosFallo={{
                texto: t.plano('attachmentFailed'),
                reintentar: t.plano('retry'),
                quitar: t.chat('attach_file_remove'),
              }}
            />
          }
        />
      }
    />
  ) : (
    bienvenida
  );

  return (
    <div className="pantalla">
      {p.barra}
      <div className="app" data-pantalla={p.pantalla}>
        <Rail
          t={t}
          pantalla={p.pantalla}
          misTareasAbiertas={tareas.misTareasAbiertas}
          alCambiarPantalla={setPantalla}
          alNuevoChat={abrirNuevoChat}
          alAbrirMisTareas={tareas.abrirMisTareas}
        />
        <ListaHilos
          t={t}
          locale={locale}
          perfil={perfil}
          hilos={hilos}
          titulos={titulos}
          noLeidos={noLeidos}
          avatares={avatares}
          seleccionado={seleccionado?.id ?? null}
          busqueda={busqueda}
          alCambiarBusqueda={setBusqueda}
          soloNoLeidos={soloNoLeidos}
          alCambiarSoloNoLeidos={setSoloNoLeidos}
          verArchivados={verArchivados}
          alCambiarVerArchivados={setVerArchivados}
          sinConexion={sinConexion}
          conWhatsApp={conWhatsApp}
          alElegirHilo={elegirDeLista}
          alCambiarPantalla={setPantalla}
          alNuevoChat={abrirNuevoChat}
        />
        {principal}
      </div>
      <AnimatePresence>
        {tareas.dialogos}
        {accionesMensaje.ventana}
        {informe && informe === seleccionado?.id ? (
          <Suspense key="informe" fallback={null}>
            <DialogoReporte
              t={t}
              hilo={seleccionado}
              titulo={tituloAbierto}
              alCerrar={() => setInforme(null)}
            />
          </Suspense>
        ) : null}
        {adjuntos.selector && seleccionado ? (
          <SelectorArchivosPlataforma
            key="archivos-plataforma"
            t={t}
            locale={locale}
            archivos={adjuntos.selector.archivos}
            fallas={adjuntos.selector.fallas}
            listando={adjuntos.listando}
            alReintentar={() => void adjuntos.volverAListar()}
            alElegir={(archivo) => void adjuntos.elegirDePlataforma(archivo)}
            alCerrar={adjuntos.cerrarSelector}
          />
        ) : null}
        {confirmacion && confirmacion.hilo.id === seleccionado?.id ? (
          <DialogoConfirmar
            key="dialogo"
            titulo={t.chat(confirmacion.tipo === 'archive' ? 'archive_confirm' : 'delete_project_confirm')}
            etiquetaConfirmar={t.chat('confirm')}
            etiquetaCancelar={t.chat('cancel')}
            peligro={confirmacion.tipo === 'delete_project'}
            alCancelar={() => setConfirmacion(null)}
            alConfirmar={async () => {
              try {
                await setConversationActive(confirmacion.hilo, false);
              } catch {
                p.avisar(t.comun('errorUnexpected'));
                return;
              }
              setConfirmacion(null);
              elegirHilo(null);
              void refrescarLista();
            }}
          />
        ) : null}
        {p.pantalla === 'new' ? (
          <DialogoNuevoChat
            key="nuevo"
            t={t}
            locale={locale}
            perfil={perfil}
            personas={personas}
            alCambiarPersonas={setPersonas}
            clientes={clientes}
            alCambiarClientes={setClientes}
            avatares={avatares}
            alElegirHilo={elegirHilo}
            alCambiarPantalla={setPantalla}
            alRefrescarLista={() => void refrescarLista()}
            alAviso={p.avisar}
          />
        ) : null}
        {p.pantalla === 'group' && seleccionado ? (
          <DialogoGrupo
            key="grupo"
            t={t}
            locale={locale}
            perfil={perfil}
            hilo={seleccionado}
            personas={personas}
            alCambiarPersonas={setPersonas}
            clientes={clientes}
            alCambiarClientes={setClientes}
            avatares={avatares}
            alActualizarHilo={setSeleccionado}
            alDeseleccionar={() => elegirHilo(null)}
            alCambiarPantalla={setPantalla}
            alRefrescarLista={() => void refrescarLista()}
            alAviso={p.avisar}
            panelWhatsApp={
              <PanelWhatsApp
                t={t}
                institutionId={perfil.institutionId}
                hiloId={seleccionado.id}
                enlace={whatsApp.enlace}
                fallaEnlaces={whatsApp.fallaEnlaces}
                alRecargarEnlaces={whatsApp.recargarEnlaces}
                personas={whatsApp.personas}
                usuarios={personas}
              />
            }
          />
        ) : null}
        {whatsApp.compartir && whatsApp.compartir.hiloId === seleccionado?.id ? (
          <DialogoCompartirWhatsApp
            key="compartir-whatsapp"
            t={t}
            accion={whatsApp.compartir.accion}
            nombre={whatsApp.compartir.nombre}
            alConfirmar={() => void whatsApp.confirmarCompartir()}
            alCancelar={() => setCompartir(null)}
          />
        ) : null}
        {p.pantalla === 'settings' ? (
          <Ajustes
            key="ajustes"
            t={t}
            idioma={p.idioma}
            tema={p.tema}
            perfil={perfil}
            avatar={null}
            avisosActivos={p.avisosActivos}
            alCerrar={() => setPantalla('chats')}
            alSalir={p.alSalir}
            alCambiarEmpresa={p.alCambiarEmpresa}
            alCambiarIdioma={p.alCambiarIdioma}
            alCambiarTema={p.alCambiarTema}
            alPermitirAvisos={p.alPermitirAvisos}
            avisar={p.avisar}
          />
        ) : null}
      </AnimatePresence>
    </div>
  );
}
