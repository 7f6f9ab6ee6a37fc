/**
 * The update gate: replaces the whole window while an update found at start installs itself. During
 * automatic attempts it shows the progress; after the third failure, the installer link and a retry.
 */
import { motion } from 'framer-motion';
import { useEffect, useRef } from 'react';
import type { Traductores } from '../i18n';
import { modoAutomatico } from './actualizacion';
import { Icono } from './Iconos';

interface Props {
  t: Traductores;
  version: string;
  fallos: number;
  porcentaje: number;
  mensaje: string;
  alDescargarInstalador: () => void;
  alReintentar: () => void;
}

export function PantallaActualizacion({
  t,
  version,
  fallos,
  porcentaje,
  mensaje,
  alDescargarInstalador,
  alReintentar,
}: Props) {
  const automatico = modoAutomatico(fallos);
  const reintentar = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!automatico) reintentar.current?.focus();
  }, [automatico]);
  return (
    <div className="center update">
      <motion.div
        className="update-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="vq-actualizar"
        initial={{ opacity: 0, y: 12, scale: 0.99 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ duration: 0.2 }}
      >
        <span className="update-card__icono">
          <Icono nombre="actualizar" tam={28} />
        </span>
        <h1 id="vq-actualizar">{automatico ? t.plano('updating') : t.comun('update')}</h1>
        <p className="update-card__version">{version}</p>
        {automatico ? (
          <>
            <p className="update-card__estado">
              {fallos > 0 ? t.plano('updateRetrying') : `${t.plano('updateAuto')} ${porcentaje}%`}
            </p>
            <div
              className="progreso"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={porcentaje}
            >
              <div className="progreso__barra" style={{ width: `${porcentaje}%` }} />
            </div>
          </>
        ) : (
          <p className="update-card__estado">{t.plano('updateThreeFailures')}</p>
        )}
        {mensaje ? (
          <div className="vq-banda vq-banda--error" role="alert">
            <Icono nombre="alerta" tam={16} />
            <span>{mensaje}</span>
          </div>
        ) : null}
        {automatico ? null : (
          <div className="update-card__acciones">
            <button type="button" className="vq-boton vq-boton--fantasma" onClick={alDescargarInstalador}>
              {t.plano('downloadInstaller')}
            </button>
            <button
              type="button"
              className="vq-boton vq-boton--primario"
              ref={reintentar}
              onClick={alReintentar}
            >
              {t.plano('updateRetry')}
            </button>
          </div>
        )}
      </motion.div>
    </div>
  );
}
