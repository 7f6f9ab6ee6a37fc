import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { AttachmentError, uploadAttachment } from '../../data/adjuntos';
import type { ChatMessage } from '../../data/messages';
import { saveTranscript } from '../../data/messageActions';
import type { SessionProfile } from '../../data/types';
import { GrabadorWav, MUESTRAS_MAXIMAS, FRECUENCIA_NOTA } from '../../device/grabadorWav';
import {
  abrirMicrofono as microfonoDelSistema,
  type AbrirMicrofono,
  type CapturaMicrofono,
} from '../../device/microfono';
import { estadoModelo } from '../../device/modelo';
import { transcribir } from '../../device/transcripcion';
import type { Traductores } from '../../i18n';
import { usarCapa, usarPanel } from '../capas';
import { Icono } from '../Iconos';
import { minutosSegundos } from './ReproductorVoz';
import { TarjetaConsentimiento } from './TarjetaConsentimiento';
import { textoDeTranscripcion } from './transcribirNota';

const REFRESCO_MS = 250;
const SEGUNDOS_MAXIMOS = MUESTRAS_MAXIMAS / FRECUENCIA_NOTA;

export interface TextosFalloNota {
  texto: string;
  reintentar: string;
  quitar: string;
}

export interface PropsGrabadorVoz {
  perfil: SessionProfile;
  hilo: { id: string };
  t: Traductores;
  /** A sent note, and again once its transcript is stored. */
  onSent: (mensaje: ChatMessage) => void;
  /** Shows the text, or "errorUnexpected" without one. */
  onError: (texto?: string) => void;
  /** The recorder went away while recording (the user opened another conversation). */
  alCancelarPorCambio: () => void;
  /** The upload failed with its placeholder stored: the composer keeps the file for a retry. */
  alAdjuntoFallido: (mensaje: ChatMessage, archivo: File) => void;
  textosFallo: TextosFalloNota;
  /** The microphone; the system's unless a test hands in another. */
  abrirMicrofono?: AbrirMicrofono;
}

interface Grabacion {
  captura: CapturaMicrofono;
  grabador: GrabadorWav;
  reloj: ReturnType<typeof setInterval> | undefined;
}

/** A small card above the composer row: a panel with Tab kept inside and Escape closing it. */
function Tarjeta(p: { clase: string; etiqueta: string; alCerrar: () => void; children: ReactNode }) {
  const caja = useRef<HTMLDivElement | null>(null);
  const alTecla = usarPanel(true, p.alCerrar, caja);
  return (
    <div
      ref={caja}
      className={`grabador__tarjeta ${p.clase}`}
      role="dialog"
      aria-label={p.etiqueta}
      onKeyDown={alTecla}
    >
      {p.children}
    </div>
  );
}

/** The composer's voice recorder: one per conversation, recreated when another one is opened. */
export function GrabadorVoz(p: PropsGrabadorVoz) {
  const { t } = p;
  const props = useRef(p);
  props.current = p;
  const microfono = useRef<HTMLButtonElement | null>(null);
  const detenerBoton = useRef<HTMLButtonElement | null>(null);
  const grabacion = useRef<Grabacion | null>(null);
  // Read by the audio callback: a block that arrives after the stop is ignored.
  const activo = useRef(false);
  const arrancando = useRef(false);
  const montado = useRef(true);

  const [grabando, setGrabando] = useState(false);
  const [segundos, setSegundos] = useState(0);
  const [permisoMostrado, setPermisoMostrado] = useState(false);
  const [permisoAbierto, setPermisoAbierto] = useState(false);
  const [limite, setLimite] = useState(false);
  const [consentimiento, setConsentimiento] = useState<{ mensaje: ChatMessage; archivo: File } | null>(null);
  const [reintento, setReintento] = useState<{ archivo: File; duracion: number } | null>(null);

  const enfocarMicrofono = () => requestAnimationFrame(() => microfono.current?.focus());

  const enviarNota = useCallback(async (archivo: File, duracion: number) => {
    const { perfil, hilo } = props.current;
    let mensaje: ChatMessage;
    try {
      mensaje = await uploadAttachment(
        perfil,
        hilo,
        archivo,
        { voice_note: true, duration_ms: duracion },
        crypto.randomUUID(),
      );
    } catch (error) {
      if (error instanceof AttachmentError) props.current.alAdjuntoFallido(error.mensaje, archivo);
      else setReintento({ archivo, duracion });
      return;
    }
    props.current.onSent(mensaje);
    try {
      if (!(await estadoModelo())) {
        setConsentimiento({ mensaje, archivo });
        return;
      }
      const { text, lang } = await transcribir(archivo);
      if (text.trim() !== '') props.current.onSent(await saveTranscript(perfil, mensaje, text, lang));
    } catch (error) {
      // The note stays sent without text; only a refused recording is worth telling.
      const texto = textoDeTranscripcion(error, props.current.t);
      if (texto) props.current.onError(texto);
    }
  }, []);

  const detener = useCallback(
    (cancelar: boolean, porLimite = false) => {
      const g = grabacion.current;
      if (!activo.current || !g) return;
      activo.current = false;
      grabacion.current = null;
      clearInterval(g.reloj);
      g.captura.liberar();
      if (!montado.current) return;
      setGrabando(false);
      enfocarMicrofono();
      if (porLimite) setLimite(true);
      if (!cancelar && g.grabador.duracionMs > 0)
        void enviarNota(g.grabador.archivo(), g.grabador.duracionMs);
    },
    [enviarNota],
  );

  const empezar = async () => {
    if (activo.current || arrancando.current) return;
    arrancando.current = true;
    let captura: CapturaMicrofono | null = null;
    try {
      captura = await (props.current.abrirMicrofono ?? microfonoDelSistema)();
      if (!montado.current) {
        captura.liberar();
        return;
      }
      const grabador = new GrabadorWav(captura.frecuencia);
      const g: Grabacion = { captura, grabador, reloj: undefined };
      grabacion.current = g;
      activo.current = true;
      await captura.empezar((bloque) => {
        if (!activo.current) return;
        grabador.agregar(bloque);
        if (grabador.llena) detener(false, true);
      });
      // Stopped meanwhile (the conversation changed, or the limit in the first blocks).
      if (grabacion.current !== g) return;
      setSegundos(0);
      setLimite(false);
      setGrabando(true);
      g.reloj = setInterval(
        () => setSegundos(Math.min(SEGUNDOS_MAXIMOS, Math.floor(grabador.duracionMs / 1000))),
        REFRESCO_MS,
      );
    } catch {
      activo.current = false;
      grabacion.current = null;
      captura?.liberar();
      if (montado.current) props.current.onError();
    } finally {
      arrancando.current = false;
    }
  };

  // Going away while recording discards the note; whatever is running is released either way.
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
      if (!activo.current) return;
      detener(true);
      props.current.alCancelarPorCambio();
    };
  }, [detener]);

  useEffect(() => {
    if (grabando) detenerBoton.current?.focus();
  }, [grabando]);

  usarCapa(grabando, () => detener(true), 'liviana');

  const pulsarMicrofono = () => {
    if (permisoMostrado) void empezar();
    else setPermisoAbierto(true);
  };
  const cerrarPermiso = () => {
    setPermisoAbierto(false);
    enfocarMicrofono();
  };
  const cerrarConsentimiento = () => {
    setConsentimiento(null);
    enfocarMicrofono();
  };
  const cerrarReintento = () => {
    setReintento(null);
    enfocarMicrofono();
  };

  const descargarYTranscribir = async (bajar: () => Promise<void>) => {
    const pendiente = consentimiento;
    if (!pendiente) return;
    try {
      await bajar();
      const { text, lang } = await transcribir(pendiente.archivo);
      if (text.trim() !== '') {
        props.current.onSent(await saveTranscript(props.current.perfil, pendiente.mensaje, text, lang));
      }
      cerrarConsentimiento();
    } catch (error) {
      props.current.onError(textoDeTranscripcion(error, t));
    }
  };

  return (
    <div className="grabador">
      {grabando ? (
        <div className="grabador__controles" role="group" aria-label={t.chat('voice_record')}>
          <span className="grabador__punto" aria-hidden="true" />
          <span className="grabador__tiempo">{minutosSegundos(segundos)}</span>
          <button
            type="button"
            className="vq-boton-icono grabador__cancelar"
            aria-label={t.chat('voice_cancel')}
            title={`${t.chat('voice_cancel')} · esc`}
            onClick={() => detener(true)}
          >
            <Icono nombre="cerrar" />
          </button>
          <button
            ref={detenerBoton}
            type="button"
            className="grabador__detener"
            aria-label={t.chat('voice_stop')}
            title={t.chat('voice_stop')}
            onClick={() => detener(false)}
          >
            <Icono nombre="detener" />
          </button>
        </div>
      ) : (
        <button
          ref={microfono}
          type="button"
          className="vq-boton-icono grabador__microfono"
          aria-label={t.chat('voice_record')}
          title={t.chat('voice_record')}
          aria-expanded={permisoAbierto}
          onClick={pulsarMicrofono}
        >
          <Icono nombre="voz" />
        </button>
      )}
      {limite && !permisoAbierto ? (
        <p className="grabador__limite" role="status">
          {t.chat('voice_limit_reached')}
        </p>
      ) : null}
      {permisoAbierto ? (
        <Tarjeta clase="grabador__permiso" etiqueta={t.chat('voice_record')} alCerrar={cerrarPermiso}>
          <p>{t.chat('voice_permission')}</p>
          <div className="grabador__botones">
            <button
              type="button"
              className="vq-boton vq-boton--fantasma vq-boton--chico"
              onClick={cerrarPermiso}
            >
              {t.chat('cancel')}
            </button>
            <button
              type="button"
              className="vq-boton vq-boton--principal vq-boton--chico"
              onClick={() => {
                setPermisoAbierto(false);
                setPermisoMostrado(true);
                void empezar();
              }}
            >
              {t.chat('voice_record')}
            </button>
          </div>
        </Tarjeta>
      ) : null}
      {consentimiento ? (
        <div className="grabador__tarjeta">
          <TarjetaConsentimiento t={t} alDescargar={descargarYTranscribir} alCerrar={cerrarConsentimiento} />
        </div>
      ) : null}
      {reintento ? (
        <Tarjeta clase="grabador__reintento" etiqueta={p.textosFallo.texto} alCerrar={cerrarReintento}>
          <p role="alert">{p.textosFallo.texto}</p>
          <div className="grabador__botones">
            <button
              type="button"
              className="vq-boton vq-boton--fantasma vq-boton--chico"
              onClick={cerrarReintento}
            >
              {p.textosFallo.quitar}
            </button>
            <button
              type="button"
              className="vq-boton vq-boton--principal vq-boton--chico"
              onClick={() => {
                const { archivo, duracion } = reintento;
                setReintento(null);
                void enviarNota(archivo, duracion);
              }}
            >
              {p.textosFallo.reintentar}
            </button>
          </div>
        </Tarjeta>
      ) : null}
    </div>
  );
}
