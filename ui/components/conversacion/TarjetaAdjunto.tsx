import { useEffect, useRef, useState } from 'react';
import { attachmentUrl } from '../../data/adjuntos';
import type { ChatMessage } from '../../data/messages';
import { abrirEnlace } from '../../device/enlaces';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';

/** The notice and actions of the user's own failed upload. */
export interface FalloAdjunto {
  aviso: string;
  reintentar: string;
  quitar: string;
  alReintentar: () => Promise<void>;
  alQuitar: () => Promise<void>;
}

export interface PropsTarjetaAdjunto {
  mensaje: ChatMessage;
  t: Traductores;
  /** Shows "errorUnexpected" (the card's failures never remove the message). */
  alError: () => void;
  fallo?: FalloAdjunto;
}

/** A picture is previewed unless it lives in Drive (whose addresses are pages, not pictures). */
export function esImagenAdjunta(m: Pick<ChatMessage, 'message_type' | 'metadata'>): boolean {
  const d = m.metadata;
  if (d?.provider === 'google_drive') return false;
  return m.message_type === 'image' || (d?.mime_type ?? '').toLowerCase().startsWith('image/');
}

/** Whether a message carries a file card at all. */
export function llevaTarjeta(m: Pick<ChatMessage, 'metadata'>): boolean {
  const d = m.metadata;
  if (!d) return false;
  return (
    d.reference_id != null ||
    d.storage_file_id != null ||
    d.attachment_storage_file_id != null ||
    d.attachment_storage_path != null ||
    !!d.uploading
  );
}

function Girando() {
  return <span className="vq-girando vq-girando--chico" aria-hidden="true" />;
}

function GrupoFallido({ nombre, fallo }: { nombre: string; fallo: FalloAdjunto }) {
  const [ocupado, setOcupado] = useState<'reintentar' | 'quitar' | null>(null);
  const correr = async (cual: 'reintentar' | 'quitar', accion: () => Promise<void>) => {
    setOcupado(cual);
    try {
      await accion();
    } finally {
      setOcupado(null);
    }
  };
  return (
    <div className="attachment__fallido" role="group" aria-label={fallo.aviso}>
      <span className="attachment__fila">
        <Icono nombre="adjunto" tam={14} />
        <span className="attachment__nombre">{nombre}</span>
      </span>
      <span className="attachment__fallido-aviso">{fallo.aviso}</span>
      <span className="attachment__fallido-botones">
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico"
          disabled={ocupado !== null}
          onClick={() => void correr('quitar', fallo.alQuitar)}
        >
          {fallo.quitar}
        </button>
        <button
          type="button"
          className="vq-boton vq-boton--principal vq-boton--chico"
          disabled={ocupado !== null}
          onClick={() => void correr('reintentar', fallo.alReintentar)}
        >
          {ocupado === 'reintentar' ? <Girando /> : null}
          {fallo.reintentar}
        </button>
      </span>
    </div>
  );
}

/** The file of a message: a picture preview and a button that opens the file in the browser. */
export function TarjetaAdjunto({ mensaje, t, alError, fallo }: PropsTarjetaAdjunto) {
  const d = mensaje.metadata ?? {};
  const nombre = typeof d.file_name === 'string' && d.file_name ? d.file_name : '';
  const subiendo = !!d.uploading;
  const imagen = esImagenAdjunta(mensaje);
  const [direccion, setDireccion] = useState<string | null>(null);
  const errorRef = useRef(alError);
  errorRef.current = alError;
  const mensajeRef = useRef(mensaje);
  mensajeRef.current = mensaje;

  // The preview's address is asked again whenever the file it names changes; a late answer for a
  // card that has gone (or moved on to another file) is dropped.
  useEffect(() => {
    setDireccion(null);
    if (!imagen || subiendo || fallo) return;
    let vigente = true;
    attachmentUrl(mensajeRef.current).then(
      (url) => vigente && setDireccion(url),
      () => vigente && errorRef.current(),
    );
    return () => {
      vigente = false;
    };
  }, [mensaje.id, d.reference_id, d.storage_file_id, d.attachment_storage_file_id, imagen, subiendo, fallo]);

  if (fallo) {
    return (
      <div className="attachment">
        <GrupoFallido nombre={nombre || t.chat('chat_download')} fallo={fallo} />
      </div>
    );
  }

  const abrir = async () => {
    try {
      await abrirEnlace(direccion ?? (await attachmentUrl(mensaje)));
    } catch {
      alError();
    }
  };
  const conImagen = imagen && direccion !== null;
  const etiqueta = subiendo ? t.chat('stateUploading') : t.chat('chat_download');
  return (
    <div className="attachment">
      {conImagen ? (
        <button
          type="button"
          className="attachment__imagen"
          title={t.chat('chat_open_image')}
          onClick={() => void abrir()}
        >
          <img
            src={direccion}
            alt={nombre}
            width={d.attachment_width}
            height={d.attachment_height}
            onError={() => {
              setDireccion(null);
              alError();
            }}
          />
        </button>
      ) : null}
      <button
        type="button"
        className={conImagen ? 'attachment__archivo attachment__archivo--pie' : 'attachment__archivo'}
        title={etiqueta}
        disabled={subiendo}
        onClick={() => void abrir()}
      >
        {subiendo ? <Girando /> : <Icono nombre="adjunto" tam={14} />}
        <span className="attachment__nombre">{nombre || t.chat('chat_download')}</span>
        {subiendo ? null : <Icono nombre="descargar" tam={14} className="attachment__bajar" />}
      </button>
    </div>
  );
}
