/**
 * Files of the open conversation on the main screen: the attach step shared by the composer's button,
 * pasting and dropping; the failed uploads of this device with the files kept for their retry; retry
 * and removal; and the platform and Drive file picker.
 */
import { useCallback, useMemo, useRef, useState } from 'react';
import {
  AttachmentError,
  MAX_FILE_BYTES,
  attachSelectableFile,
  discardAttachment,
  isAcceptedType,
  listSelectableFiles,
  readFailedUploads,
  retryAttachment,
  uploadAttachment,
  type FileSource,
  type SelectableFile,
} from '../../data/adjuntos';
import type { ConversationShell } from '../../data/conversation';
import { identityGuard } from '../../data/identity';
import type { ChatMessage } from '../../data/messages';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import type { ContextoAdjuntos } from '../conversacion/contexto';

export interface EntornoAdjuntos {
  t: Traductores;
  perfil: SessionProfile;
  perfilActual(): SessionProfile | null;
  hiloId: string | null;
  /** The open conversation's routines: its list of messages and which thread is open now. */
  shell: ConversationShell;
  avisar(texto: string): void;
  refrescarLista(): Promise<void>;
  /** Reads the open conversation again (after a file is linked from the platform). */
  recargar(): void;
}

export interface SelectorPlataforma {
  archivos: SelectableFile[];
  fallas: FileSource[];
}

/** Puts a message in place of the one with its id, or at the end. */
export function conMensaje(lista: readonly ChatMessage[], mensaje: ChatMessage): ChatMessage[] {
  const i = lista.findIndex((m) => m.id === mensaje.id);
  if (i < 0) return [...lista, mensaje];
  const copia = [...lista];
  copia[i] = mensaje;
  return copia;
}

const esSesion = (error: unknown) => error instanceof Error && error.message === 'session';

function useAdjuntos(e: EntornoAdjuntos) {
  const entorno = useRef(e);
  entorno.current = e;
  const [fallidos, setFallidos] = useState<ReadonlySet<string>>(() => new Set(readFailedUploads()));
  // The chosen files of failed uploads, for their retry; they live as long as this page does.
  const guardados = useRef(new Map<string, File>());
  const [selector, setSelector] = useState<SelectorPlataforma | null>(null);
  const [listando, setListando] = useState(false);

  const releer = useCallback(() => setFallidos(new Set(readFailedUploads())), []);

  const ponerEnPantalla = useCallback((mensaje: ChatMessage) => {
    const { shell } = entorno.current;
    if (shell.serie.activo === mensaje.thread_id) shell.updateMessages((l) => conMensaje(l, mensaje));
  }, []);

  /** A new failure of the composer, the recorder or the picker. */
  const registrarFallo = useCallback(
    (mensaje: ChatMessage, archivo: File | null, motivo: string) => {
      if (archivo) guardados.current.set(mensaje.id, archivo);
      setFallidos((previo) => new Set(previo).add(mensaje.id));
      ponerEnPantalla(mensaje);
      const { t, avisar } = entorno.current;
      avisar(t.plano(motivo === 'session' ? 'attachmentSession' : 'attachmentFailed'));
    },
    [ponerEnPantalla],
  );

  const adjuntar = useCallback(
    async (archivo: File) => {
      const { t, perfil, perfilActual, hiloId, avisar } = entorno.current;
      if (!hiloId) return;
      if (!isAcceptedType(archivo.type)) return avisar(t.plano('fileTypeUnsupported'));
      if (archivo.size > MAX_FILE_BYTES) return avisar(t.comun('errorFileSize'));
      const guardia = identityGuard(perfilActual, perfil);
      try {
        const enviado = await uploadAttachment(perfil, { id: hiloId }, archivo);
        if (!guardia.stillCurrent()) return;
        ponerEnPantalla(enviado);
        void entorno.current.refrescarLista();
      } catch (error) {
        if (!guardia.stillCurrent()) return;
        if (error instanceof AttachmentError) return registrarFallo(error.mensaje, archivo, error.message);
        avisar(t.plano(esSesion(error) ? 'attachmentSession' : 'attachmentFailed'));
      }
    },
    [ponerEnPantalla, registrarFallo],
  );

  /** Each file in order, as the attach button, a paste or a drop hands them over. */
  const adjuntarVarios = useCallback(
    async (archivos: readonly File[]) => {
      for (const archivo of archivos) await adjuntar(archivo);
    },
    [adjuntar],
  );

  const reintentar = useCallback(
    async (mensaje: ChatMessage) => {
      const { t, perfil, avisar } = entorno.current;
      try {
        const hecho = await retryAttachment(
          perfil,
          { id: mensaje.thread_id },
          mensaje,
          guardados.current.get(mensaje.id) ?? null,
        );
        guardados.current.delete(mensaje.id);
        releer();
        ponerEnPantalla(hecho);
      } catch (error) {
        const motivo = error instanceof Error ? error.message : '';
        avisar(
          t.plano(
            motivo === 'sin-origen'
              ? 'attachmentCantRetry'
              : motivo === 'session'
                ? 'attachmentSession'
                : 'attachmentFailed',
          ),
        );
      }
    },
    [releer, ponerEnPantalla],
  );

  const quitar = useCallback(
    async (mensaje: ChatMessage) => {
      const { t, perfil, avisar, shell } = entorno.current;
      try {
        const resto = await discardAttachment(perfil, mensaje);
        guardados.current.delete(mensaje.id);
        releer();
        if (resto) ponerEnPantalla(resto);
        else shell.updateMessages((l) => l.filter((m) => m.id !== mensaje.id));
      } catch {
        avisar(t.plano('attachmentRemoveFailed'));
      }
    },
    [releer, ponerEnPantalla],
  );

  const listar = useCallback(async () => {
    const { t, avisar } = entorno.current;
    setListando(true);
    try {
      const lista = await listSelectableFiles();
      setSelector(lista);
    } catch {
      avisar(t.comun('errorUnexpected'));
    } finally {
      setListando(false);
    }
  }, []);

  const abrirSelector = useCallback(() => {
    if (!listando) void listar();
  }, [listando, listar]);

  const cerrarSelector = useCallback(() => setSelector(null), []);

  const elegirDePlataforma = useCallback(
    async (archivo: SelectableFile) => {
      const { t, perfil, hiloId, avisar } = entorno.current;
      if (!hiloId) return;
      try {
        await attachSelectableFile(perfil, { id: hiloId }, archivo);
        setSelector(null);
        entorno.current.recargar();
      } catch (error) {
        if (error instanceof AttachmentError) {
          setSelector(null);
          return registrarFallo(error.mensaje, null, error.message);
        }
        avisar(t.plano(esSesion(error) ? 'attachmentSession' : 'attachmentFailed'));
      }
    },
    [registrarFallo],
  );

  const contexto = useMemo<ContextoAdjuntos>(
    () => ({
      fallidos,
      alReintentar: reintentar,
      alQuitar: quitar,
      alError: () => entorno.current.avisar(entorno.current.t.comun('errorUnexpected')),
      perfil: e.perfil,
      alCambiarMensaje: ponerEnPantalla,
    }),
    [fallidos, reintentar, quitar, e.perfil, ponerEnPantalla],
  );

  return {
    contexto,
    adjuntarVarios,
    registrarFallo,
    selector,
    listando,
    abrirSelector,
    volverAListar: listar,
    cerrarSelector,
    elegirDePlataforma,
  };
}

export const usarAdjuntos = useAdjuntos;
