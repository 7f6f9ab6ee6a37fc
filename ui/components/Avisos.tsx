/** The toast region at the bottom of the window: one message toast, closed only by hand or replaced. */
import { AnimatePresence, motion } from 'framer-motion';
import type { ReactNode } from 'react';
import type { Traductores } from '../i18n';
import { Icono } from './Iconos';

export function Avisos({
  t,
  mensaje,
  alCerrar,
  otros,
}: {
  t: Traductores;
  mensaje: string;
  alCerrar: () => void;
  /** Toasts of their own beside the message one (the ready update). */
  otros?: ReactNode;
}) {
  const bien = mensaje !== '' && mensaje === t.plano('diagnosisReady');
  return (
    <div className="avisos" aria-live="polite">
      <AnimatePresence>
        {otros}
        {mensaje ? (
          <motion.div
            key="aviso"
            role="alert"
            className={bien ? 'toast toast--bien' : 'toast'}
            initial={{ opacity: 0, y: 10, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 10, scale: 0.98 }}
            transition={{ duration: 0.18 }}
          >
            <Icono nombre={bien ? 'elegido' : 'alerta'} tam={16} />
            <span className="toast__texto">{mensaje}</span>
            <button type="button" className="vq-boton-icono" aria-label={t.chat('close')} onClick={alCerrar}>
              <Icono nombre="cerrar" tam={14} />
            </button>
          </motion.div>
        ) : null}
      </AnimatePresence>
    </div>
  );
}
