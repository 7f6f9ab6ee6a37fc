/**
 * Forwarding a message to conversations the user picks. Each chosen conversation keeps one key for
 * the life of the dialog, so pressing send again after a failure never copies twice into one that
 * already got it.
 */
import { useRef, useState } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ChatMessage } from '../../data/messages';
import type { ChatThread } from '../../data/threads';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { Avatar } from '../lista/Avatar';
import { personaDelHilo } from '../lista/hilos';
import { Ventana } from '../Ventana';

export interface PropsDialogoReenviar {
  t: Traductores;
  locale: string;
  usuarioId: string;
  mensaje: ChatMessage;
  hilos: readonly ChatThread[];
  titulos: ReadonlyMap<string, string>;
  avatares: ReadonlyMap<string, PhotoInfo>;
  /** Forwards to one conversation with its key; rejects on failure. */
  reenviar: (hilo: ChatThread, clave: string) => Promise<void>;
  alCerrar: () => void;
  alAviso: (texto: string) => void;
}

export function DialogoReenviar(p: PropsDialogoReenviar) {
  const { t } = p;
  const [filtro, setFiltro] = useState('');
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [enviando, setEnviando] = useState(false);
  const claves = useRef(new Map<string, string>());

  const tituloDe = (h: ChatThread) => p.titulos.get(h.id) || h.name || t.chat('chat_fallback');
  const buscado = filtro.trim().toLocaleLowerCase(p.locale);
  const visibles = p.hilos.filter(
    (h) => h.id !== p.mensaje.thread_id && tituloDe(h).toLocaleLowerCase(p.locale).includes(buscado),
  );
  const marcar = (id: string, si: boolean) =>
    setElegidos((previos) =>
      si ? [...previos.filter((x) => x !== id), id] : previos.filter((x) => x !== id),
    );

  const enviar = async () => {
    if (enviando || elegidos.length === 0) return;
    setEnviando(true);
    try {
      for (const id of elegidos) {
        const hilo = p.hilos.find((h) => h.id === id);
        if (!hilo) continue;
        let clave = claves.current.get(id);
        if (!clave) {
          clave = crypto.randomUUID();
          claves.current.set(id, clave);
        }
        await p.reenviar(hilo, clave);
      }
      p.alCerrar();
    } catch {
      p.alAviso(t.comun('errorUnexpected'));
    } finally {
      setEnviando(false);
    }
  };

  return (
    <Ventana
      titulo={t.chat('forward')}
      subtitulo={t.chat('forward_choose')}
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={p.alCerrar}
      bloqueada={enviando}
      alEnviar={(e) => {
        e.preventDefault();
        void enviar();
      }}
      pie={
        <>
          <button
            type="button"
            className="vq-boton vq-boton--fantasma"
            disabled={enviando}
            onClick={p.alCerrar}
          >
            {t.chat('cancel')}
          </button>
          <button
            type="submit"
            data-principal=""
            className="vq-boton vq-boton--primario"
            disabled={elegidos.length === 0 || enviando}
          >
            <Icono nombre="reenviar" />
            {t.chat('forward_send')}
          </button>
        </>
      }
    >
      <input
        type="search"
        className="vq-entrada"
        data-autofocus=""
        aria-label={t.chat('search')}
        placeholder={t.chat('search')}
        value={filtro}
        onChange={(e) => setFiltro(e.target.value)}
      />
      <div className="person-list forward-picker">
        {visibles.map((h) => {
          const otro = h.context_type === 'personal' ? personaDelHilo(h, p.usuarioId) : null;
          const tipo =
            h.context_type === 'personal' ? 'persona' : h.context_type === 'task' ? 'tarea' : 'grupo';
          return (
            <label key={h.id} className="persona">
              <input
                type="checkbox"
                checked={elegidos.includes(h.id)}
                onChange={(e) => marcar(h.id, e.target.checked)}
              />
              <Avatar
                nombre={tituloDe(h)}
                semilla={otro ?? h.id}
                foto={otro ? (p.avatares.get(otro) ?? null) : null}
                tipo={tipo}
                tam="mini"
                locale={p.locale}
              />
              <span className="persona__nombre">{tituloDe(h)}</span>
            </label>
          );
        })}
      </div>
    </Ventana>
  );
}
