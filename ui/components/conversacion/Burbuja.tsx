import { memo } from 'react';
import { isFailedUpload } from '../../data/adjuntos';
import { isBridgedMessage } from '../../data/whatsapp';
import type { ChatMessage } from '../../data/messages';
import { seenByOthers } from '../../data/readState';
import { Icono } from '../Iconos';
import { AccionesMensaje } from './AccionesMensaje';
import { AutorMensaje, LineaWhatsApp, ReconocerPersona } from './LineaWhatsApp';
import type { ContextoFilas } from './contexto';
import { ListaReacciones } from './Reacciones';
import { ReproductorVoz } from './ReproductorVoz';
import { llevaTarjeta, TarjetaAdjunto } from './TarjetaAdjunto';
import { TextoAdjunto } from '../lista/TextoAdjunto';
import { admiteAcciones, claseEfecto, marcarMenciones, muestraTexto, textoMostrado } from './textoMensaje';
import { horaMensaje } from './tiempo';

/** A message's text with its mentions marked; everything else is plain text, never markup. */
export function TextoConMenciones({ texto, nombres }: { texto: string; nombres: readonly string[] }) {
  return (
    <>
      {marcarMenciones(texto, nombres).map((tramo, i) =>
        tramo.mencion ? (
          <span key={i} className="mencion">
            {tramo.texto}
          </span>
        ) : (
          tramo.texto
        ),
      )}
    </>
  );
}

export function Hora({ iso, locale }: { iso: string; locale: string }) {
  return <time dateTime={iso}>{horaMensaje(iso, locale)}</time>;
}

/** The file card, with the failure group when this is the user's own failed upload. */
function Tarjeta({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const { t, adjuntos } = ctx;
  const alError = adjuntos?.alError ?? (() => ctx.alAviso(t.comun('errorUnexpected')));
  const fallido = adjuntos && isFailedUpload(mensaje, ctx.usuarioId, adjuntos.fallidos);
  return (
    <TarjetaAdjunto
      mensaje={mensaje}
      t={t}
      alError={alError}
      fallo={
        fallido
          ? {
              aviso: t.plano('attachmentFailed'),
              reintentar: t.plano('retry'),
              quitar: t.chat('attach_file_remove'),
              alReintentar: () => adjuntos.alReintentar(mensaje),
              alQuitar: () => adjuntos.alQuitar(mensaje),
            }
          : undefined
      }
    />
  );
}

export interface PropsBurbuja {
  mensaje: ChatMessage;
  /** The row starts a new author: no previous row, another sender, or a notice before it. */
  otroAutor: boolean;
  ctx: ContextoFilas;
}

/** A message row of a person (or of the assistant): author, marks, quote, text, reactions, footer. */
export const Burbuja = memo(function Burbuja({ mensaje, otroAutor, ctx }: PropsBurbuja) {
  const { t } = ctx;
  const propia = mensaje.sender_id === ctx.usuarioId;
  const meta = mensaje.metadata;
  const texto = textoMostrado(mensaje);
  const fila = ['fila', propia && 'fila--mia', otroAutor && 'fila--otro-autor'].filter(Boolean).join(' ');
  const burbuja =
    ['bubble', propia && 'mine', meta?.pending && 'is-pendiente'].filter(Boolean).join(' ') +
    claseEfecto(mensaje);
  const cita = meta?.reply_to;
  const tarjeta = llevaTarjeta(mensaje) ? <Tarjeta mensaje={mensaje} ctx={ctx} /> : null;
  return (
    <div className={fila} id={`message-${mensaje.id}`}>
      <div className={burbuja}>
        <div className={propia && !isBridgedMessage(mensaje) ? 'bubble__autor vq-oculto' : 'bubble__autor'}>
          <AutorMensaje mensaje={mensaje} ctx={ctx} />
        </div>
        {meta?.forwarded ? (
          <div className="bubble__reenviado">
            <Icono nombre="reenviar" tam={12} />
            {t.chat('forwarded')}
          </div>
        ) : null}
        {cita ? (
          <blockquote className="cita">
            {cita.sender_name ? <span className="cita__autor">{cita.sender_name}</span> : null}
            <span className="cita__texto">
              <TextoAdjunto texto={cita.content ?? ''} />
            </span>
          </blockquote>
        ) : null}
        {meta?.voice_note && ctx.adjuntos ? (
          <ReproductorVoz
            mensaje={mensaje}
            perfil={ctx.adjuntos.perfil}
            t={t}
            alCambiar={ctx.adjuntos.alCambiarMensaje}
            alError={(texto) => ctx.alAviso(texto ?? t.comun('errorUnexpected'))}
          />
        ) : null}
        {tarjeta && !meta?.voice_note ? tarjeta : null}
        {muestraTexto(mensaje, texto) ? (
          <div className="bubble__texto">
            <TextoConMenciones texto={texto} nombres={ctx.nombres} />
          </div>
        ) : null}
        {tarjeta && meta?.voice_note ? tarjeta : null}
        <ReconocerPersona mensaje={mensaje} ctx={ctx} />
        {admiteAcciones(mensaje) ? <ListaReacciones mensaje={mensaje} ctx={ctx} /> : null}
        <div className="bubble__pie">
          {meta?.edited ? <span className="bubble__editado">{t.plano('edited')}</span> : null}
          {meta?.pending ? (
            <span className="bubble__pendiente">
              <Icono nombre="pendiente" tam={12} />
              {t.chat('send_pending')}
            </span>
          ) : null}
          {ctx.fijados.has(mensaje.id) ? (
            <span
              className="fijado"
              role="img"
              aria-label={t.chat('labelPinned')}
              title={t.chat('labelPinned')}
            >
              <Icono nombre="fijar" tam={12} />
            </span>
          ) : null}
          <Hora iso={mensaje.created_at} locale={ctx.locale} />
          {propia && !meta?.pending && seenByOthers(ctx.marcasLectura, mensaje.created_at) ? (
            <span className="visto" role="img" aria-label={t.chat('stateSeen')} title={t.chat('stateSeen')}>
              <Icono nombre="visto" tam={14} />
            </span>
          ) : null}
        </div>
        <LineaWhatsApp mensaje={mensaje} ctx={ctx} />
      </div>
      <AccionesMensaje mensaje={mensaje} ctx={ctx} />
    </div>
  );
});
