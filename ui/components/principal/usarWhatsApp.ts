/**
 * The WhatsApp side of one session: the links of the project conversations (followed through their
 * feed), the people of the open conversation's link, the switch that also sends a text out, the send
 * results by source id, and the share waiting for its confirmation.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { identityGuard } from '../../data/identity';
import type { ChatMessage } from '../../data/messages';
import { watchWhatsAppLinks, watchWhatsAppPeople } from '../../data/realtime';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import {
  assignWhatsAppPerson,
  loadWhatsAppLinks,
  loadWhatsAppPeople,
  WhatsAppSends,
  type SendState,
  type WhatsAppAction,
  type WhatsAppLink,
  type WhatsAppPerson,
} from '../../data/whatsapp';
import { usarVivo } from './usarVivo';

export const SONDEO_PERSONAS_MS = 15_000;

/** A task or file waiting for the user to confirm that it goes to the group. */
export interface CompartirWhatsApp {
  hiloId: string;
  accion: Exclude<WhatsAppAction, 'message'>;
  id: string;
  nombre: string;
}

const SIN_PERSONAS: readonly WhatsAppPerson[] = [];

function useWhatsApp(e: {
  perfil: SessionProfile;
  perfilActual(): SessionProfile | null;
  hilos: readonly ChatThread[];
  hilo: ChatThread | null;
}) {
  const { perfil, perfilActual, hilos } = e;
  const hiloId = e.hilo?.id ?? null;
  const [enlaces, setEnlaces] = useState<ReadonlyMap<string, WhatsAppLink>>(new Map());
  const [fallaEnlaces, setFallaEnlaces] = useState(false);
  const [personas, setPersonas] = useState<readonly WhatsAppPerson[]>(SIN_PERSONAS);
  const [tambien, setTambien, tambienRef] = usarVivo(false);
  const [resultados, setResultados] = useState<ReadonlyMap<string, SendState>>(new Map());
  const [compartir, setCompartir] = useState<CompartirWhatsApp | null>(null);
  const envios = useMemo(() => new WhatsAppSends(setResultados), []);

  const proyectos = useMemo(
    () =>
      hilos
        .filter((h) => h.context_type === 'project')
        .map((h) => h.id)
        .sort(),
    [hilos],
  );
  const clave = proyectos.join(',');
  const idsRef = useRef(proyectos);
  idsRef.current = proyectos;

  const recargarEnlaces = useCallback(async () => {
    const guardia = identityGuard(perfilActual, perfil);
    try {
      const mapa = await loadWhatsAppLinks(idsRef.current);
      if (!guardia.stillCurrent()) return;
      setEnlaces(mapa);
      setFallaEnlaces(false);
    } catch {
      if (guardia.stillCurrent()) setFallaEnlaces(true);
    }
  }, [perfil, perfilActual]);

  useEffect(() => {
    void recargarEnlaces();
  }, [clave, recargarEnlaces]);
  useEffect(() => watchWhatsAppLinks(() => void recargarEnlaces()), [recargarEnlaces]);

  const enlace = hiloId ? (enlaces.get(hiloId) ?? null) : null;
  const activo = enlace?.status === 'active';
  const enlaceId = enlace && (enlace.status === 'active' || enlace.status === 'paused') ? enlace.id : null;

  // Another conversation: the switch goes off and the previous people are not shown here.
  useEffect(() => {
    setTambien(false);
    setPersonas(SIN_PERSONAS);
  }, [hiloId, setTambien]);

  // The people of the open link: at opening, on every change of their feed, and every 15 seconds.
  const recargarPersonas = useRef<() => Promise<void>>(async () => {});
  useEffect(() => {
    if (!hiloId || !enlaceId) return;
    const guardia = identityGuard(perfilActual, perfil);
    let vivo = true;
    const cargar = () =>
      loadWhatsAppPeople(perfil.institutionId, hiloId, enlaceId).then(
        (lista) => {
          if (vivo && guardia.stillCurrent()) setPersonas(lista);
        },
        () => undefined,
      );
    recargarPersonas.current = cargar;
    void cargar();
    const parar = watchWhatsAppPeople(enlaceId, () => void cargar());
    const sondeo = setInterval(() => void cargar(), SONDEO_PERSONAS_MS);
    return () => {
      vivo = false;
      parar();
      clearInterval(sondeo);
    };
  }, [hiloId, enlaceId, perfil, perfilActual]);

  const enlacesRef = useRef(enlaces);
  enlacesRef.current = enlaces;
  const enviar = useCallback(
    async (hilo: string, accion: WhatsAppAction, id: string) => {
      const guardia = identityGuard(perfilActual, perfil);
      if (!guardia.stillCurrent()) return;
      await envios.send(perfil.institutionId, hilo, accion, id);
    },
    [envios, perfil, perfilActual],
  );

  /** The composer's send: a stored text goes out too when the switch was on and the link is active. */
  const enviarTexto = useCallback(
    async (_perfil: SessionProfile, mensaje: ChatMessage) => {
      if (mensaje.message_type !== 'text') return;
      if (enlacesRef.current.get(mensaje.thread_id)?.status !== 'active') return;
      await enviar(mensaje.thread_id, 'message', mensaje.id);
    },
    [enviar],
  );

  /** Tells which member a person of the open link is; the people are read again afterwards. */
  const reconocer = useCallback(
    async (personId: string, userId: string | null) => {
      if (!hiloId) return;
      await assignWhatsAppPerson(perfil.institutionId, hiloId, personId, userId);
      await recargarPersonas.current();
    },
    [hiloId, perfil],
  );

  const confirmarCompartir = useCallback(async () => {
    const pedido = compartir;
    if (!pedido) return;
    setCompartir(null);
    await enviar(pedido.hiloId, pedido.accion, pedido.id);
  }, [compartir, enviar]);

  return {
    enlaces,
    fallaEnlaces,
    recargarEnlaces,
    enlace,
    activo,
    personas,
    tambien,
    setTambien,
    tambienRef,
    resultados,
    enviar,
    enviarTexto,
    reconocer,
    compartir,
    setCompartir,
    confirmarCompartir,
  };
}

export const usarWhatsApp = useWhatsApp;
