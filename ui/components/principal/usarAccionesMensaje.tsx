/**
 * The message menu's actions on the main screen and the dialogs they open: edit, delete, forward,
 * pin and unpin, and the message search with its jump to the found message.
 */
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import type { PhotoInfo } from '../../data/account';
import { identityGuard } from '../../data/identity';
import { deleteMessage, editMessage, forwardMessage } from '../../data/messageActions';
import type { ChatMessage } from '../../data/messages';
import { listPins, pinMessage, unpinMessage, type Pin } from '../../data/pins';
import { searchMessages, type SearchResult } from '../../data/search';
import { getConversation, type ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { BusquedaMensajes } from '../conversacion/BusquedaMensajes';
import { DialogoReenviar } from '../conversacion/DialogoReenviar';
import { irAMensaje } from '../conversacion/desplazamiento';
import { DialogoConfirmar } from '../DialogoConfirmar';

type Dialogo =
  | { tipo: 'edit'; mensaje: ChatMessage; texto: string }
  | { tipo: 'delete'; mensaje: ChatMessage }
  | { tipo: 'forward'; mensaje: ChatMessage }
  | { tipo: 'search' };

export interface EntornoAcciones {
  t: Traductores;
  locale: string;
  perfil: SessionProfile;
  perfilActual(): SessionProfile | null;
  hilo: ChatThread | null;
  hilos: readonly ChatThread[];
  titulos: ReadonlyMap<string, string>;
  avatares: ReadonlyMap<string, PhotoInfo>;
  avisar(texto: string): void;
  /** Reads the open conversation again. */
  recargar(): void;
  setFijados(pins: readonly Pin[]): void;
  /** Opens a conversation on the chats screen with a filter that shows every message. */
  abrirHilo(hilo: ChatThread): void;
  /** Puts a message into the open list when it is not there yet. */
  mostrarMensaje(mensaje: ChatMessage): void;
}

function useAccionesMensaje(e: EntornoAcciones) {
  const { t, perfil, perfilActual, hilo, avisar, recargar, setFijados } = e;
  const [dialogo, setDialogo] = useState<Dialogo | null>(null);
  const hiloId = hilo?.id ?? null;

  // A dialog about one message does not outlive its conversation; the search does.
  useEffect(() => {
    setDialogo((d) => (d && d.tipo !== 'search' ? null : d));
  }, [hiloId]);

  const fijar = useCallback(
    async (mensaje: Pick<ChatMessage, 'id' | 'thread_id'>, fijado: boolean) => {
      const guardia = identityGuard(perfilActual, perfil);
      try {
        if (fijado) await unpinMessage(mensaje);
        else await pinMessage(perfil, mensaje);
        const pins = await listPins(mensaje.thread_id);
        if (guardia.stillCurrent()) setFijados(pins);
      } catch (error) {
        if (!guardia.stillCurrent()) return;
        avisar(
          error instanceof Error && error.message === 'limit'
            ? t.plano('pinLimit')
            : t.comun('errorUnexpected'),
        );
      }
    },
    [perfil, perfilActual, setFijados, avisar, t],
  );

  const acciones = {
    alReenviar: useCallback((m: ChatMessage) => setDialogo({ tipo: 'forward', mensaje: m }), []),
    alFijar: fijar,
    alEditar: useCallback((m: ChatMessage) => setDialogo({ tipo: 'edit', mensaje: m, texto: m.content }), []),
    alBorrar: useCallback((m: ChatMessage) => setDialogo({ tipo: 'delete', mensaje: m }), []),
    alBuscar: useCallback(() => setDialogo({ tipo: 'search' }), []),
  };

  const elegirResultado = async (r: SearchResult) => {
    setDialogo(null);
    try {
      const destino = e.hilos.find((h) => h.id === r.thread_id) ?? (await getConversation(r.thread_id));
      if (!destino) return;
      e.abrirHilo(destino);
      // The conversation opens first; then the message is put in place and shown.
      setTimeout(() => {
        e.mostrarMensaje(r.mensaje);
        setTimeout(() => irAMensaje(r.mensaje.id), 80);
      }, 150);
    } catch {
      avisar(t.comun('errorUnexpected'));
    }
  };

  let ventana: ReactNode = null;
  if (dialogo?.tipo === 'edit' || dialogo?.tipo === 'delete') {
    const { mensaje } = dialogo;
    const edicion = dialogo.tipo === 'edit';
    ventana = (
      <DialogoConfirmar
        key="accion-mensaje"
        titulo={
          edicion
            ? t.chat('actionEdit')
            : t.chat(
                mensaje.metadata?.reference_id ? 'chat_delete_attachment_confirm' : 'chat_delete_confirm',
              )
        }
        edicion={edicion}
        valor={edicion ? dialogo.texto : undefined}
        alCambiarValor={(texto) => setDialogo((d) => (d?.tipo === 'edit' ? { ...d, texto } : d))}
        etiquetaConfirmar={edicion ? t.chat('save') : t.chat('confirm')}
        etiquetaCancelar={t.chat('cancel')}
        peligro={!edicion}
        alCancelar={() => setDialogo(null)}
        alConfirmar={async () => {
          try {
            if (dialogo.tipo === 'edit') await editMessage(mensaje, perfil, dialogo.texto);
            else await deleteMessage(mensaje, perfil);
          } catch {
            avisar(t.comun('errorUnexpected'));
            return;
          }
          setDialogo(null);
          recargar();
        }}
      />
    );
  } else if (dialogo?.tipo === 'forward') {
    ventana = (
      <DialogoReenviar
        key="reenviar"
        t={t}
        locale={e.locale}
        usuarioId={perfil.userId}
        mensaje={dialogo.mensaje}
        hilos={e.hilos}
        titulos={e.titulos}
        avatares={e.avatares}
        reenviar={async (destino, clave) => {
          await forwardMessage(perfil, dialogo.mensaje, destino, clave);
        }}
        alCerrar={() => setDialogo(null)}
        alAviso={avisar}
      />
    );
  } else if (dialogo?.tipo === 'search') {
    ventana = (
      <BusquedaMensajes
        key="busqueda"
        t={t}
        locale={e.locale}
        hilos={e.hilos}
        hiloId={hiloId}
        buscar={(q, id, cursor) => searchMessages(perfil, q, id, cursor)}
        alElegir={(r) => void elegirResultado(r)}
        alCerrar={() => setDialogo(null)}
        alAviso={avisar}
      />
    );
  }
  return { acciones, ventana };
}

export const usarAccionesMensaje = useAccionesMensaje;
