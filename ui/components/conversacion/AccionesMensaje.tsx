import { allowedActions } from '../../data/messageActions';
import type { ChatMessage } from '../../data/messages';
import { BotonMenu } from '../BotonMenu';
import { Icono } from '../Iconos';
import type { ContextoFilas } from './contexto';
import { SelectorReaccion } from './Reacciones';
import { admiteAcciones } from './textoMensaje';

function copiar(texto: string): void {
  void navigator.clipboard?.writeText(texto).catch(() => undefined);
}

/** The block at the end of every row: the reaction picker where reactions apply, and the message menu. */
export function AccionesMensaje({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const propia = mensaje.sender_id === ctx.usuarioId;
  const puede = allowedActions(mensaje, ctx.usuarioId);
  const fijado = ctx.fijados.has(mensaje.id);
  const { alReenviar, alFijar, alEditar, alBorrar } = ctx;
  const editar = puede.edit && alEditar;
  return (
    <div className="acciones-mensaje">
      {admiteAcciones(mensaje) ? <SelectorReaccion mensaje={mensaje} ctx={ctx} /> : null}
      <BotonMenu
        etiqueta={ctx.t.chat('thread_actions')}
        icono={<Icono nombre="abrirMenu" />}
        alinear={propia ? 'fin' : 'inicio'}
        opciones={[
          puede.reply && {
            texto: ctx.t.chat('actionReply'),
            icono: <Icono nombre="responder" />,
            accion: () => ctx.alResponder(mensaje),
          },
          {
            texto: ctx.t.plano('copy'),
            icono: <Icono nombre="copiar" />,
            accion: () => copiar(mensaje.content),
          },
          puede.forward &&
            alReenviar && {
              texto: ctx.t.chat('forward'),
              icono: <Icono nombre="reenviar" />,
              accion: () => alReenviar(mensaje),
            },
          puede.pin &&
            alFijar && {
              texto: fijado ? ctx.t.plano('unpin') : ctx.t.chat('actionPin'),
              icono: <Icono nombre="fijar" />,
              accion: () => alFijar(mensaje, fijado),
            },
          editar && {
            texto: ctx.t.chat('edit'),
            icono: <Icono nombre="editar" />,
            accion: () => editar(mensaje),
            separar: true,
          },
          puede.delete &&
            alBorrar && {
              texto: ctx.t.chat('delete'),
              icono: <Icono nombre="borrar" />,
              accion: () => alBorrar(mensaje),
              peligro: true,
              // The line stands before the first of the user's own changes.
              separar: !editar,
            },
        ]}
      />
    </div>
  );
}
