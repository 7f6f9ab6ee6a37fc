import { memo } from 'react';
import type { ChatMessage } from '../../data/messages';
import { Icono } from '../Iconos';
import { AccionesMensaje } from './AccionesMensaje';
import { LineaWhatsApp } from './LineaWhatsApp';
import { Hora } from './Burbuja';
import type { ContextoFilas } from './contexto';
import { claseEfecto, textoMostrado } from './textoMensaje';

interface PropsFila {
  mensaje: ChatMessage;
  ctx: ContextoFilas;
}

/** A centred notice written by the system (members, commands, deleted attachments…). */
export const FilaSistema = memo(function FilaSistema({ mensaje, ctx }: PropsFila) {
  return (
    <div className="fila fila--centro" id={`message-${mensaje.id}`}>
      <div className={'sistema bubble-sistema' + claseEfecto(mensaje)}>
        <span className="sistema__texto">{textoMostrado(mensaje)}</span>{' '}
        <Hora iso={mensaje.created_at} locale={ctx.locale} />
      </div>
      <AccionesMensaje mensaje={mensaje} ctx={ctx} />
    </div>
  );
});

/** A task notice (stored or made from the thread's tasks), with the task's action bar when the shell gives one. */
export const FilaTarea = memo(function FilaTarea({ mensaje, ctx }: PropsFila) {
  const clases =
    ['tarea', mensaje.message_type === 'taskReactivated' && 'tarea--reactivada'].filter(Boolean).join(' ') +
    claseEfecto(mensaje);
  return (
    <div className="fila fila--centro" id={`message-${mensaje.id}`}>
      <div className={clases}>
        <span className="tarea__icono">
          <Icono nombre="tarea" />
        </span>
        <span className="tarea__titulo">{mensaje.content}</span>
        <span className="tarea__hora">
          <Hora iso={mensaje.created_at} locale={ctx.locale} />
        </span>
        {ctx.accionesTarea?.(mensaje)}
        <LineaWhatsApp mensaje={mensaje} ctx={ctx} esTarea />
      </div>
      <AccionesMensaje mensaje={mensaje} ctx={ctx} />
    </div>
  );
});
