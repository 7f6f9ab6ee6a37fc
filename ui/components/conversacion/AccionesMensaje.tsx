import type { ChatMessage } from '../../data/messages';
import { BotonMenu } from '../BotonMenu';
import { Icono } from '../Iconos';
import type { ContextoFilas } from './contexto';
import { SelectorReaccion } from './Reacciones';
import { admiteAcciones, esFilaTarea } from './textoMensaje';

function copiar(texto: string): void {
  void navigator.clipboard?.writeText(texto).catch(() => undefined);
}

/**
 * The block at the end of every row: the reaction picker where reactions apply, and the message menu.
 * Forward, pin, edit and delete join this menu with the message actions.
 */
export function AccionesMensaje({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const propia = mensaje.sender_id === ctx.usuarioId;
  const tarea = esFilaTarea(mensaje);
  return (
    <div className="acciones-mensaje">
      {admiteAcciones(mensaje) ? <SelectorReaccion mensaje={mensaje} ctx={ctx} /> : null}
      <BotonMenu
        etiqueta={ctx.t.chat('thread_actions')}
        icono={<Icono nombre="abrirMenu" />}
        alinear={propia ? 'fin' : 'inicio'}
        opciones={[
          !tarea && {
            texto: ctx.t.chat('actionReply'),
            icono: <Icono nombre="responder" />,
            accion: () => ctx.alResponder(mensaje),
          },
          {
            texto: ctx.t.plano('copy'),
            icono: <Icono nombre="copiar" />,
            accion: () => copiar(mensaje.content),
          },
        ]}
      />
    </div>
  );
}
