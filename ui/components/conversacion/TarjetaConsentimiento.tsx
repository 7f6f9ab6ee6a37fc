import { useRef } from 'react';
import { useBajarModelo } from '../../device/modelo';
import type { Traductores } from '../../i18n';
import { usarPanel } from '../capas';

export interface PropsTarjetaConsentimiento {
  t: Traductores;
  /** The download button: runs the download it is handed (whose failure reaches it) and what follows. */
  alDescargar: (bajar: () => Promise<void>) => Promise<void>;
  /** "voice_without_text" and Escape. */
  alCerrar: () => void;
}

/** Asks before the speech model is downloaded, and shows the download's progress. */
export function TarjetaConsentimiento({ t, alDescargar, alCerrar }: PropsTarjetaConsentimiento) {
  const caja = useRef<HTMLDivElement | null>(null);
  const { progress, downloading, bajar } = useBajarModelo();
  const alTecla = usarPanel(true, alCerrar, caja);
  return (
    <div
      ref={caja}
      className="voice-consent"
      role="dialog"
      aria-label={t.chat('voice_model_download')}
      onKeyDown={alTecla}
    >
      <p>{t.chat('voice_model_consent')}</p>
      {downloading ? (
        <progress max={100} value={progress} aria-label={t.chat('voice_model_progress')} />
      ) : null}
      <div className="voice-consent__botones">
        <button type="button" className="vq-boton vq-boton--fantasma vq-boton--chico" onClick={alCerrar}>
          {t.chat('voice_without_text')}
        </button>
        <button
          type="button"
          className="vq-boton vq-boton--principal vq-boton--chico"
          data-principal=""
          disabled={downloading}
          onClick={() => void alDescargar(bajar)}
        >
          {t.chat('voice_model_download')}
        </button>
      </div>
    </div>
  );
}
