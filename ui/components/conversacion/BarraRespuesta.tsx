import type { ChatMessage } from '../../data/messages';
import type { Traductores } from '../../i18n';
import { usarCapa } from '../capas';
import { Icono } from '../Iconos';
import { TextoAdjunto } from '../lista/TextoAdjunto';
import { primeros } from './textoMensaje';

const LARGO_RESPUESTA = 80;

/** The message being replied to, above the composer row; Escape or the cross drops it. */
export function BarraRespuesta({
  t,
  mensaje,
  alCancelar,
}: {
  t: Traductores;
  mensaje: ChatMessage;
  alCancelar: () => void;
}) {
  usarCapa(true, alCancelar, 'liviana');
  return (
    <div className="reply">
      <div className="reply__cuerpo">
        <div className="reply__titulo">
          {t.chat('labelReplyingTo')} <span className="reply__autor">{mensaje.sender_name}</span>
        </div>
        <div className="reply__texto">
          <TextoAdjunto texto={primeros(mensaje.content, LARGO_RESPUESTA)} />
        </div>
      </div>
      <button
        type="button"
        className="vq-boton-icono"
        aria-label={t.chat('cancel')}
        title={`${t.chat('cancel')} · esc`}
        onClick={alCancelar}
      >
        <Icono nombre="cerrar" />
      </button>
    </div>
  );
}
