import { useRef, useState, type CSSProperties } from 'react';
import { attachmentUrl } from '../../data/adjuntos';
import type { ChatMessage } from '../../data/messages';
import { saveTranscript } from '../../data/messageActions';
import type { SessionProfile } from '../../data/types';
import { estadoModelo } from '../../device/modelo';
import { transcribir } from '../../device/transcripcion';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { TarjetaConsentimiento } from './TarjetaConsentimiento';
import { textoDeTranscripcion } from './transcribirNota';

const VELOCIDADES = [1, 1.5, 2] as const;

export interface PropsReproductorVoz {
  mensaje: ChatMessage;
  perfil: SessionProfile;
  t: Traductores;
  /** Puts the message (with its stored transcript) in place of the one on screen. */
  alCambiar: (mensaje: ChatMessage) => void;
  /** Shows the text, or "errorUnexpected" without one; the note stays on screen either way. */
  alError: (texto?: string) => void;
}

/** Whole seconds as m:ss. */
export function minutosSegundos(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** A voice note: play, position, speed, and its transcript (stored, or made here on request). */
export function ReproductorVoz(p: PropsReproductorVoz) {
  // A new note starts with a fresh player: nothing of the previous one's audio or text carries over.
  return <Reproductor key={p.mensaje.id} {...p} />;
}

function Reproductor({ mensaje, perfil, t, alCambiar, alError }: PropsReproductorVoz) {
  const d = mensaje.metadata ?? {};
  const audio = useRef<HTMLAudioElement | null>(null);
  const obtener = useRef<HTMLButtonElement | null>(null);
  const play = useRef<HTMLButtonElement | null>(null);
  const [direccion, setDireccion] = useState('');
  const [velocidad, setVelocidad] = useState<number>(1);
  const [textoLocal, setTextoLocal] = useState('');
  const [consentimiento, setConsentimiento] = useState(false);
  const [reproduciendo, setReproduciendo] = useState(false);
  const [posicion, setPosicion] = useState(0);
  const [duracion, setDuracion] = useState(
    typeof d.duration_ms === 'number' && d.duration_ms > 0 ? d.duration_ms / 1000 : 0,
  );
  const reproducirAlListo = useRef(false);
  const cargando = useRef<Promise<string> | null>(null);

  const cargar = (): Promise<string> => {
    if (direccion) return Promise.resolve(direccion);
    cargando.current ??= attachmentUrl(mensaje).then(
      (url) => {
        setDireccion(url);
        return url;
      },
      (error: unknown) => {
        cargando.current = null;
        throw error;
      },
    );
    return cargando.current;
  };

  const alternar = () => {
    const el = audio.current;
    if (!direccion || !el) {
      reproducirAlListo.current = true;
      cargar().catch(() => alError());
      return;
    }
    if (el.paused) el.play().catch(() => alError());
    else el.pause();
  };

  const obtenerTexto = async () => {
    try {
      const url = await cargar();
      if (!(await estadoModelo())) {
        setConsentimiento(true);
        return;
      }
      const respuesta = await fetch(url);
      if (!respuesta.ok) throw new Error(`audio ${respuesta.status}`);
      const { text, lang } = await transcribir(await respuesta.blob());
      if (mensaje.sender_id === perfil.userId) {
        if (text.trim() !== '') alCambiar(await saveTranscript(perfil, mensaje, text, lang));
      } else {
        setTextoLocal(text.trim());
      }
    } catch (error) {
      alError(textoDeTranscripcion(error, t));
    }
  };

  const cerrarConsentimiento = () => {
    setConsentimiento(false);
    requestAnimationFrame(() => (obtener.current ?? play.current)?.focus());
  };

  const cambiarVelocidad = () => {
    const nueva = VELOCIDADES[(VELOCIDADES.indexOf(velocidad as 1) + 1) % VELOCIDADES.length]!;
    setVelocidad(nueva);
    if (audio.current) audio.current.playbackRate = nueva;
  };

  const transcripcion = typeof d.transcript === 'string' && d.transcript ? d.transcript : textoLocal;
  const mostrada = Math.min(posicion, duracion);
  const avance = duracion > 0 ? Math.min(100, (posicion / duracion) * 100) : 0;
  return (
    <div className="voice-message">
      <div className="voz">
        <button
          ref={play}
          type="button"
          className="voz__play"
          aria-label={t.chat('voice_play')}
          aria-pressed={reproduciendo}
          onClick={alternar}
        >
          <Icono nombre={reproduciendo ? 'pausa' : 'reproducir'} tam={14} />
        </button>
        <input
          type="range"
          className="voz__rango"
          aria-label={t.chat('voice_play')}
          min={0}
          max={Math.max(duracion, 0.1)}
          step={0.1}
          value={mostrada}
          disabled={!direccion}
          style={{ '--avance': `${avance}%` } as CSSProperties}
          onChange={(e) => {
            const valor = Number(e.target.value);
            setPosicion(valor);
            if (audio.current) audio.current.currentTime = valor;
          }}
        />
        <span className="voz__tiempo">
          {minutosSegundos(reproduciendo || posicion > 0 ? posicion : duracion)}
        </span>
        <button type="button" className="voz__velocidad" onClick={cambiarVelocidad}>
          {`${velocidad}×`}
        </button>
        {direccion ? (
          <audio
            ref={audio}
            src={direccion}
            preload="auto"
            onLoadedMetadata={(e) => {
              const el = e.currentTarget;
              el.playbackRate = velocidad;
              if (Number.isFinite(el.duration) && el.duration > 0) setDuracion(el.duration);
            }}
            onCanPlay={(e) => {
              if (!reproducirAlListo.current) return;
              reproducirAlListo.current = false;
              e.currentTarget.play().catch(() => undefined);
            }}
            onPlay={() => setReproduciendo(true)}
            onPause={() => setReproduciendo(false)}
            onEnded={() => {
              setReproduciendo(false);
              setPosicion(0);
            }}
            onTimeUpdate={(e) => setPosicion(e.currentTarget.currentTime)}
          />
        ) : null}
      </div>
      {transcripcion ? (
        <p className="voz__texto">{transcripcion}</p>
      ) : (
        <button ref={obtener} type="button" className="voz__obtener" onClick={() => void obtenerTexto()}>
          {t.chat('voice_get_text')}
        </button>
      )}
      {consentimiento ? (
        <TarjetaConsentimiento
          t={t}
          alDescargar={async (bajar) => {
            try {
              await bajar();
            } catch {
              alError();
              return;
            }
            setConsentimiento(false);
            await obtenerTexto();
          }}
          alCerrar={cerrarConsentimiento}
        />
      ) : null}
    </div>
  );
}
