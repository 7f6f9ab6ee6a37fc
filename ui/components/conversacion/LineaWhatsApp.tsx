/** What a row shows of WhatsApp: the author of a bridged message, and the share line under it. */
import { useState } from 'react';
import type { ChatMessage } from '../../data/messages';
import {
  assignFailureKey,
  bridgedPersonId,
  bridgedSenderName,
  isBridgedMessage,
  type WhatsAppAction,
} from '../../data/whatsapp';
import { Desplegable } from '../Desplegable';
import { Icono } from '../Iconos';
import type { ContextoFilas } from './contexto';

/** The author line's name: a bridged sender's best known name followed by the WhatsApp mark. */
export function AutorMensaje({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  if (!isBridgedMessage(mensaje)) return <>{mensaje.sender_name}</>;
  const wa = ctx.whatsApp;
  return (
    <>
      {bridgedSenderName(mensaje, wa?.personas ?? [], wa?.usuarios ?? [])}{' '}
      <span className="wa-mark">
        <Icono nombre="whatsapp" tam={11} />
        {ctx.t.chat('wa_from')}
      </span>
    </>
  );
}

/** The sources a row may have been sent as: its own id, its task and its file reference. */
function fuentes(mensaje: ChatMessage, esTarea: boolean): [WhatsAppAction, string][] {
  const meta = mensaje.metadata;
  const lista: [WhatsAppAction, string][] = [['message', mensaje.id]];
  if (esTarea && typeof meta?.task_id === 'string') lista.push(['task', meta.task_id]);
  if (typeof meta?.reference_id === 'string') lista.push(['file', meta.reference_id]);
  return lista;
}

/** The share button, the sent mark, the pending or unconfirmed mark, and each failure with its retry. */
export function LineaWhatsApp({
  mensaje,
  ctx,
  esTarea = false,
}: {
  mensaje: ChatMessage;
  ctx: ContextoFilas;
  esTarea?: boolean;
}) {
  const wa = ctx.whatsApp;
  if (!wa) return null;
  const { t } = ctx;
  const meta = mensaje.metadata;
  const propia = mensaje.sender_id === ctx.usuarioId;
  const taskId = esTarea && typeof meta?.task_id === 'string' ? meta.task_id : null;
  const referencia = typeof meta?.reference_id === 'string' ? meta.reference_id : null;
  const ids = fuentes(mensaje, esTarea);
  const estado = (id: string) => wa.resultados.get(id);

  let boton: { accion: 'task' | 'file'; id: string; nombre: string } | null = null;
  if (wa.activo && wa.conProyecto && taskId && wa.tareasPropias.has(taskId)) {
    boton = { accion: 'task', id: taskId, nombre: mensaje.content };
  } else if (wa.activo && propia && meta?.provider === 'supabase' && referencia) {
    boton = { accion: 'file', id: referencia, nombre: meta.file_name ?? mensaje.content };
  }
  const enviado =
    (mensaje.message_type === 'text' && (meta?.whatsapp_sent === true || estado(mensaje.id) === 'sent')) ||
    (taskId !== null && estado(taskId) === 'sent') ||
    (referencia !== null && estado(referencia) === 'sent');
  const espera = ids.map(([, id]) => estado(id)).find((e) => e === 'pending' || e === 'ambiguous');
  const fallidos = ids.filter(([, id]) => estado(id) === 'failed');
  if (!boton && !enviado && !espera && fallidos.length === 0) return null;

  return (
    <div className="bubble__acciones-linea">
      {boton ? (
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico"
          onClick={() => wa.alCompartir(boton.accion, boton.id, boton.nombre)}
        >
          <Icono nombre="whatsapp" tam={12} />
          {t.chat('wa_send')}
        </button>
      ) : null}
      {enviado ? (
        <span className="wa-result">
          <Icono nombre="visto" tam={12} />
          {t.chat('wa_sent')}
        </span>
      ) : null}
      {espera === 'pending' ? (
        <span className="wa-result">
          <Icono nombre="pendiente" tam={12} />
          {t.plano('waPending')}
        </span>
      ) : espera === 'ambiguous' ? (
        <span className="wa-result wa-result--aviso">
          <Icono nombre="alerta" tam={12} />
          {t.plano('waUnconfirmed')}
        </span>
      ) : null}
      {fallidos.map(([accion, id]) => (
        <span key={id} className="wa-result wa-result--falla">
          {t.chat('wa_failed')}{' '}
          <button
            type="button"
            className="vq-boton vq-boton--texto vq-boton--chico"
            onClick={() => wa.alReintentar(accion, id)}
          >
            {t.chat('wa_retry')}
          </button>
        </span>
      ))}
    </div>
  );
}

/** Under a bridged message whose person is nobody known yet: tells which member that person is. */
export function ReconocerPersona({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const [abierto, setAbierto] = useState(false);
  const [elegido, setElegido] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const wa = ctx.whatsApp;
  const personId = bridgedPersonId(mensaje);
  if (!wa?.activo || personId === null) return null;
  if (wa.personas.find((p) => p.id === personId)?.sw_user_id) return null;
  const { t } = ctx;
  if (!abierto) {
    return (
      <button
        type="button"
        className="vq-boton vq-boton--texto vq-boton--chico wa-reconocer"
        onClick={() => setAbierto(true)}
      >
        {t.chat('wa_recognize')}
      </button>
    );
  }
  const guardar = async () => {
    setOcupado(true);
    try {
      await wa.alReconocer(personId, elegido === '' ? null : elegido);
      setAbierto(false);
    } catch (e) {
      ctx.alAviso(t.chat(assignFailureKey(e)));
    } finally {
      setOcupado(false);
    }
  };
  return (
    <div className="wa-reconocer" role="group" aria-label={t.chat('wa_recognize')}>
      <p>{t.chat('wa_recognize_help')}</p>
      <label className="vq-campo">
        <span className="vq-campo__etiqueta">{t.chat('wa_choose_person')}</span>
        <Desplegable chica value={elegido} onChange={(e) => setElegido(e.target.value)}>
          <option value="">{t.chat('wa_person_only')}</option>
          {wa.usuarios.map((u) => (
            <option key={u.id} value={u.id}>
              {u.name}
            </option>
          ))}
        </Desplegable>
      </label>
      <div className="wa-panel__botones">
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico"
          onClick={() => setAbierto(false)}
        >
          {t.chat('cancel')}
        </button>
        <button
          type="button"
          className="vq-boton vq-boton--primario vq-boton--chico"
          disabled={ocupado}
          onClick={() => void guardar()}
        >
          {t.chat('save')}
        </button>
      </div>
    </div>
  );
}
