/** The toast that offers to restart into an update downloaded in the background. */
import { motion } from 'framer-motion';
import type { Traductores } from '../i18n';
import { Icono } from './Iconos';

interface Props {
  t: Traductores;
  reiniciando: boolean;
  alReiniciar: () => void;
  alCerrar: () => void;
}

export function AvisoActualizacion({ t, reiniciando, alReiniciar, alCerrar }: Props) {
  return (
    <motion.div
      key="nueva"
      role="status"
      className="toast toast--bien"
      initial={{ opacity: 0, y: 10, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 10, scale: 0.98 }}
      transition={{ duration: 0.18 }}
    >
      <Icono nombre="actualizar" tam={16} />
      <span className="toast__texto">{t.plano('updateReady')}</span>
      <button
        type="button"
        className="vq-boton vq-boton--primario vq-boton--chico"
        disabled={reiniciando}
        onClick={alReiniciar}
      >
        {t.plano('updateRestartNow')}
      </button>
      <button type="button" className="vq-boton-icono" aria-label={t.plano('later')} onClick={alCerrar}>
        <Icono nombre="cerrar" tam={14} />
      </button>
    </motion.div>
  );
}
