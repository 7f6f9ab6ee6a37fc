/** The confirmation before a task or a file goes to the linked WhatsApp group. */
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';

export interface PropsDialogoCompartirWhatsApp {
  t: Traductores;
  accion: 'task' | 'file';
  /** The task's or the file's name, shown as plain text. */
  nombre: string;
  alConfirmar: () => void;
  alCancelar: () => void;
}

export function DialogoCompartirWhatsApp({
  t,
  accion,
  nombre,
  alConfirmar,
  alCancelar,
}: PropsDialogoCompartirWhatsApp) {
  return (
    <Ventana
      titulo={t.chat(accion === 'task' ? 'wa_send_task_confirm' : 'wa_send_file_confirm')}
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={alCancelar}
      ancho="chica"
      sinCruz
      className="vq-ventana--confirmar"
      alEnviar={(e) => {
        e.preventDefault();
        alConfirmar();
      }}
      pie={
        <>
          <button type="button" className="vq-boton vq-boton--fantasma" onClick={alCancelar}>
            {t.chat('cancel')}
          </button>
          <button type="submit" data-principal="" className="vq-boton vq-boton--primario">
            <Icono nombre="whatsapp" tam={14} />
            {t.chat('wa_send')}
          </button>
        </>
      }
    >
      <p className="wa-compartir__nombre">{nombre}</p>
    </Ventana>
  );
}
