import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { ACCEPTED_TYPES } from '../../data/adjuntos';
import type { PhotoInfo } from '../../data/account';
import type { ChatMessage } from '../../data/messages';
import type { Traductores } from '../../i18n';
import { usarCapa } from '../capas';
import { Icono } from '../Iconos';
import { BarraRespuesta } from './BarraRespuesta';
import type { Borradores } from './borradores';
import { consultaMencion, sugerenciasMencion, textoConMencion } from './menciones';
import { ID_LISTA_MENCIONES, idOpcionMencion, Menciones } from './Menciones';
import type { Persona } from './tipos';

/** At most one typing broadcast per this many milliseconds. */
export const INTERVALO_ESCRIBIENDO_MS = 1500;
const ALTO_MAXIMO_PX = 140;

export interface PropsCompositor {
  t: Traductores;
  idioma: string;
  usuarioId: string;
  hiloId: string;
  /** The composer text (the shell's state). */
  texto: string;
  /** Sets the composer text; the shell also forgets the id of the message being sent. */
  alCambiarTexto: (texto: string) => void;
  /** The per-thread drafts: every change of the text is stored here. */
  borradores: Borradores;
  respuesta: ChatMessage | null;
  alCancelarRespuesta: () => void;
  personas: readonly Persona[];
  avatares: ReadonlyMap<string, PhotoInfo>;
  /** Broadcasts that the user is typing (already throttled here). */
  alEscribir: () => void;
  /** The send sequence; a second submission while it runs is ignored. */
  alEnviar: () => Promise<void>;
  /** Opens the create-task dialog; the button exists only with it. */
  alCrearTarea?: () => void;
  /** Chosen or pasted files, in order; the attach button exists only with it. */
  alAdjuntar?: (archivos: File[]) => void;
  /** Opens the platform and Drive files; the button exists only with it. */
  alAbrirPlataforma?: () => void;
  /** The platform files are being listed. */
  listandoPlataforma?: boolean;
  /** The voice-note recorder, made by the shell for this thread (a new one for every thread). */
  grabador?: ReactNode;
  /** The switch that also sends the next text to the linked WhatsApp group; only with an active link. */
  whatsApp?: { encendido: boolean; alCambiar: (encendido: boolean) => void };
}

/** The form at the foot of the conversation: reply bar, text box with mentions, send button. */
export function Compositor(p: PropsCompositor) {
  const { t, texto, hiloId } = p;
  const caja = useRef<HTMLTextAreaElement | null>(null);
  const elegirArchivos = useRef<HTMLInputElement | null>(null);
  const enviando = useRef(false);
  const ultimoAviso = useRef(0);

  const consulta = consultaMencion(texto);
  // The active suggestion and the Escape mark belong to one query; a new query starts them over.
  const [estado, setEstado] = useState({ consulta, activo: 0, descartada: false });
  if (estado.consulta !== consulta) setEstado({ consulta, activo: 0, descartada: false });
  const sugerencias = estado.descartada ? [] : sugerenciasMencion(p.personas, consulta, p.usuarioId);
  const abiertas = sugerencias.length > 0;
  const activo = Math.min(estado.activo, sugerencias.length - 1);
  usarCapa(abiertas, () => setEstado((e) => ({ ...e, descartada: true })), 'liviana');

  useEffect(() => {
    ultimoAviso.current = 0;
  }, [hiloId]);

  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight + 2, ALTO_MAXIMO_PX)}px`;
  }, [texto, hiloId]);

  const enfocar = () => caja.current?.focus();
  const cambiar = (nuevo: string) => {
    p.borradores.guardar(hiloId, nuevo);
    p.alCambiarTexto(nuevo);
  };
  const alEscribirTexto = (nuevo: string) => {
    cambiar(nuevo);
    const ahora = Date.now();
    if (ahora - ultimoAviso.current > INTERVALO_ESCRIBIENDO_MS) {
      ultimoAviso.current = ahora;
      p.alEscribir();
    }
  };
  const elegir = (persona: Persona) => {
    cambiar(textoConMencion(texto, persona.name));
    enfocar();
  };
  const activar = (i: number) => setEstado((e) => ({ ...e, activo: i }));

  const alSometer = async (e: FormEvent) => {
    e.preventDefault();
    if (enviando.current || texto.trim() === '') return;
    enviando.current = true;
    // The send sequence reports its own failures; whatever happens, the next submission is accepted.
    await p.alEnviar().catch(() => undefined);
    enviando.current = false;
  };

  const alTeclear = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (abiertas) {
      const n = sugerencias.length;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        activar(e.key === 'ArrowDown' ? (activo + 1) % n : (activo - 1 + n) % n);
      } else if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        elegir(sugerencias[activo]!);
      }
      return;
    }
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      e.currentTarget.form?.requestSubmit();
    }
  };

  // Files on the clipboard (a screenshot, say) are attached instead of being pasted as text.
  const alPegar = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const archivos = Array.from(e.clipboardData?.files ?? []);
    if (archivos.length === 0 || !p.alAdjuntar) return;
    e.preventDefault();
    p.alAdjuntar(archivos);
  };

  const cancelarRespuesta = () => {
    p.alCancelarRespuesta();
    enfocar();
  };

  return (
    <form className="composer" onSubmit={(e) => void alSometer(e)}>
      {p.whatsApp ? (
        <div className="composer-opciones">
          <button
            type="button"
            className="vq-chip wa-toggle"
            aria-pressed={p.whatsApp.encendido}
            onClick={() => p.whatsApp?.alCambiar(!p.whatsApp.encendido)}
          >
            <Icono nombre="whatsapp" tam={12} />
            {t.chat('wa_also')}
          </button>
        </div>
      ) : null}
      {p.respuesta ? <BarraRespuesta t={t} mensaje={p.respuesta} alCancelar={cancelarRespuesta} /> : null}
      <div className="composer-row">
        {p.alAdjuntar ? (
          <>
            <button
              type="button"
              className="vq-boton-icono compositor__adjuntar"
              aria-label={t.plano('attachment')}
              title={t.plano('attachment')}
              onClick={() => elegirArchivos.current?.click()}
            >
              <Icono nombre="adjunto" />
            </button>
            <input
              ref={elegirArchivos}
              type="file"
              multiple
              hidden
              tabIndex={-1}
              accept={ACCEPTED_TYPES.join(',')}
              data-prueba="adjuntar-archivo"
              onChange={(e) => {
                const archivos = Array.from(e.target.files ?? []);
                // Cleared so that choosing the same file again is a change too.
                e.target.value = '';
                if (archivos.length > 0) p.alAdjuntar?.(archivos);
              }}
            />
          </>
        ) : null}
        {p.alAbrirPlataforma ? (
          <button
            type="button"
            className="vq-boton-icono compositor__plataforma"
            aria-label={t.chat('labelFromVelmo')}
            title={t.chat('labelFromVelmo')}
            aria-busy={p.listandoPlataforma === true}
            onClick={p.alAbrirPlataforma}
          >
            {p.listandoPlataforma ? (
              <span className="vq-girando vq-girando--chico" aria-hidden="true" />
            ) : (
              <Icono nombre="plataforma" />
            )}
          </button>
        ) : null}
        <textarea
          ref={caja}
          rows={1}
          data-foco-base="1"
          aria-label={t.chat('send_message')}
          placeholder={t.chat('send_message')}
          role="combobox"
          aria-haspopup="listbox"
          aria-autocomplete="list"
          aria-expanded={abiertas}
          aria-controls={ID_LISTA_MENCIONES}
          aria-activedescendant={abiertas ? idOpcionMencion(sugerencias[activo]!.id) : undefined}
          value={texto}
          onChange={(e) => alEscribirTexto(e.target.value)}
          onKeyDown={alTeclear}
          onPaste={alPegar}
        />
        <button
          type="submit"
          className="enviar"
          aria-label={t.chat('send')}
          title={`${t.chat('send')} · Enter`}
          disabled={texto.trim() === ''}
          onClick={enfocar}
        >
          <Icono nombre="enviar" />
        </button>
        {p.grabador}
        {p.alCrearTarea ? (
          <button
            type="button"
            className="crear-tarea"
            aria-label={t.chat('actionCreateTask')}
            title={t.chat('actionCreateTask')}
            onClick={p.alCrearTarea}
          >
            <Icono nombre="tarea" />
          </button>
        ) : null}
      </div>
      {abiertas ? (
        <Menciones
          t={t}
          idioma={p.idioma}
          personas={sugerencias}
          activo={activo}
          avatares={p.avatares}
          alActivar={activar}
          alElegir={elegir}
        />
      ) : null}
    </form>
  );
}
