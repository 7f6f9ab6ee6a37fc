import type { KeyboardEvent } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ChatThread } from '../../data/threads';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { Avatar } from './Avatar';
import { horaDeLista } from './hilos';
import { TextoAdjunto } from './TextoAdjunto';

export interface PropsEntradaHilo {
  t: Traductores;
  locale: string;
  hilo: ChatThread;
  titulo: string;
  noLeidos: number;
  seleccionado: boolean;
  /** The other person of a personal chat (seed and photo of the avatar). */
  persona: string | null;
  foto: PhotoInfo | null;
  conWhatsApp: boolean;
  ahora: Date;
  alElegir: () => void;
  alTeclear?: (e: KeyboardEvent<HTMLButtonElement>) => void;
}

/** One thread of the list. */
export function EntradaHilo({
  t,
  locale,
  hilo,
  titulo,
  noLeidos,
  seleccionado,
  persona,
  foto,
  conWhatsApp,
  ahora,
  alElegir,
  alTeclear,
}: PropsEntradaHilo) {
  const clases = ['thread', seleccionado && 'selected', noLeidos > 0 && 'is-no-leido'].filter(Boolean);
  return (
    <button
      type="button"
      className={clases.join(' ')}
      data-hilo={hilo.id}
      aria-current={seleccionado ? 'true' : undefined}
      onClick={alElegir}
      onKeyDown={alTeclear}
    >
      <Avatar
        nombre={titulo}
        semilla={persona}
        foto={foto}
        tipo={hilo.context_type === 'personal' ? 'persona' : 'grupo'}
        locale={locale}
      />
      <span className="thread-cuerpo">
        <span className="thread-row">
          <span className="thread-name">{titulo}</span>
          {conWhatsApp ? (
            <span className="wa-mark" title={t.chat('wa_from')}>
              <Icono nombre="whatsapp" tam={11} />
              {t.chat('wa_from')}
            </span>
          ) : null}
          <span className="thread-time">{horaDeLista(hilo.last_message_at, locale, ahora)}</span>
        </span>
        <span className="thread-row">
          <span className="thread-preview">
            <TextoAdjunto texto={hilo.last_message ?? ''} />
          </span>
          {hilo.active === false ? (
            <span className="etiqueta-chica etiqueta-chica--archivo">{t.plano('archived')}</span>
          ) : null}
          {noLeidos > 0 ? <span className="badge">{noLeidos}</span> : null}
        </span>
      </span>
    </button>
  );
}
