import { useState } from 'react';
import { photoUrl, type PhotoInfo } from '../../data/account';
import { Icono } from '../Iconos';
import { colorDeSemilla, inicialDe } from './hilos';

export type TipoAvatar = 'persona' | 'grupo' | 'tarea';
export type TamAvatar = 'normal' | 'chico' | 'mini';

export interface PropsAvatar {
  nombre: string;
  /** Stable id the colour comes from; the name when absent. */
  semilla?: string | null;
  foto?: PhotoInfo | null;
  tipo?: TipoAvatar;
  tam?: TamAvatar;
  /** Locale for upper-casing the initial. */
  locale?: string;
}

const TAM_ICONO: Record<TamAvatar, number> = { normal: 17, chico: 15, mini: 12 };

/** A round picture, group or task icon, or initial on a colour; decorative for assistive technology. */
export function Avatar({ nombre, semilla, foto, tipo = 'persona', tam = 'normal', locale }: PropsAvatar) {
  // Addresses that failed to load on this element are not tried again while it stays on screen.
  const [fallidas, setFallidas] = useState<ReadonlySet<string>>(() => new Set());
  const clases = ['avatar', tam !== 'normal' && `avatar--${tam}`];

  if (tipo !== 'persona') {
    return (
      <span className={[...clases, 'avatar--grupo'].filter(Boolean).join(' ')} aria-hidden="true">
        <Icono nombre={tipo === 'tarea' ? 'tarea' : 'grupo'} tam={TAM_ICONO[tam]} />
      </span>
    );
  }

  const direccion = photoUrl(foto?.photo);
  if (direccion && !fallidas.has(direccion)) {
    return (
      <span className={[...clases, 'avatar--foto'].filter(Boolean).join(' ')} aria-hidden="true">
        <img
          src={direccion}
          alt=""
          loading="lazy"
          onError={() => setFallidas((previas) => new Set(previas).add(direccion))}
        />
      </span>
    );
  }
  return (
    <span
      className={clases.filter(Boolean).join(' ')}
      style={{ background: foto?.avatar_color || colorDeSemilla(semilla || nombre) }}
      aria-hidden="true"
    >
      {inicialDe(nombre, locale ?? 'es')}
    </span>
  );
}
