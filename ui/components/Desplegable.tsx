import type { SelectHTMLAttributes } from 'react';
import { Icono } from './Iconos';

export interface PropsDesplegable extends SelectHTMLAttributes<HTMLSelectElement> {
  chica?: boolean;
  /** Extra classes of the wrapper (e.g. "vq-desplegable--media"). */
  className?: string;
}

/** A native select with the interface's chevron. Every other attribute goes to the select. */
export function Desplegable({ chica = false, className, ...resto }: PropsDesplegable) {
  const clases = ['vq-desplegable', chica && 'vq-desplegable--chica', className].filter(Boolean).join(' ');
  return (
    <div className={clases}>
      <select {...resto} />
      <Icono nombre="abrirMenu" tam={chica ? 12 : 14} className="vq-desplegable__flecha" />
    </div>
  );
}
