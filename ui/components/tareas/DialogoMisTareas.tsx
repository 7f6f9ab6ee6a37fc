/** The user's tasks from the rail: the list, and the parts of a transcription task. */
import { useRef, useState, type KeyboardEvent } from 'react';
import { isTranscription, type AppTask } from '../../data/tareas';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';
import { textoEstado } from './BarraAccionesTarea';
import { PartesTarea } from './PartesTarea';

export interface PropsDialogoMisTareas {
  t: Traductores;
  sesion: SessionProfile;
  tareas: readonly AppTask[];
  /** The user's threads, with their display titles. */
  hilos: readonly ChatThread[];
  titulos: ReadonlyMap<string, string>;
  alAbrirChat: (tarea: AppTask) => void;
  /** A part was completed: the list is read again. */
  alCambiar: () => void;
  alCerrar: () => void;
}

export function DialogoMisTareas(p: PropsDialogoMisTareas) {
  const { t } = p;
  const [detalle, setDetalle] = useState<AppTask | null>(null);
  const ultima = useRef<string | null>(null);
  const lista = useRef<HTMLDivElement | null>(null);

  const enfocar = (selector: string) =>
    requestAnimationFrame(() => document.querySelector<HTMLElement>(selector)?.focus());

  const elegir = (tarea: AppTask) => {
    ultima.current = tarea.id;
    if (isTranscription(tarea)) {
      setDetalle(tarea);
      enfocar('[data-detalle-inicio]');
    } else {
      p.alAbrirChat(tarea);
    }
  };
  const volver = () => {
    setDetalle(null);
    if (ultima.current) enfocar(`[data-tarea="${CSS.escape(ultima.current)}"]`);
  };
  const cerrar = () => {
    setDetalle(null);
    ultima.current = null;
    p.alCerrar();
  };
  const alTeclear = (e: KeyboardEvent<HTMLDivElement>) => {
    const botones = [...(lista.current?.querySelectorAll<HTMLButtonElement>('button[data-tarea]') ?? [])];
    if (botones.length === 0) return;
    const actual = botones.indexOf(document.activeElement as HTMLButtonElement);
    const destino =
      e.key === 'ArrowDown'
        ? Math.min(actual + 1, botones.length - 1)
        : e.key === 'ArrowUp'
          ? Math.max(actual - 1, 0)
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? botones.length - 1
              : null;
    if (destino === null) return;
    e.preventDefault();
    botones[destino]?.focus();
  };

  const pieCancelar = (
    <button type="button" className="vq-boton vq-boton--fantasma" onClick={cerrar}>
      {t.chat('cancel')}
    </button>
  );

  if (detalle) {
    return (
      <Ventana
        titulo={detalle.name}
        ancho="media"
        etiquetaCerrar={t.chat('cancel')}
        alCerrar={cerrar}
        claveFoco={detalle.id}
        pie={
          <>
            <button type="button" className="quiet vq-boton vq-boton--texto vq-separa" onClick={volver}>
              <Icono nombre="volver" />
              {t.chat('my_tasks')}
            </button>
            {pieCancelar}
          </>
        }
      >
        <button
          type="button"
          className="vq-boton vq-boton--fantasma"
          data-detalle-inicio=""
          onClick={() => p.alAbrirChat(detalle)}
        >
          <Icono nombre="chats" />
          {t.chat('task_chat')}
        </button>
        <PartesTarea tareaId={detalle.id} sesion={p.sesion} t={t} alCambiar={p.alCambiar} />
      </Ventana>
    );
  }

  const hilosPorId = new Map(p.hilos.map((h) => [h.id, h]));
  const enfocada = p.tareas.some((x) => x.id === ultima.current) ? ultima.current : (p.tareas[0]?.id ?? null);
  return (
    <Ventana
      titulo={t.chat('my_tasks')}
      ancho="media"
      className="vq-ventana--paleta"
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={cerrar}
      claveFoco="lista"
      pie={pieCancelar}
    >
      {p.tareas.length === 0 ? (
        <div className="vq-vacio">
          <Icono nombre="tarea" tam={36} />
          <p>{t.plano('noMyTasks')}</p>
        </div>
      ) : (
        <div className="lista-elegir file-list" ref={lista} onKeyDown={alTeclear}>
          {p.tareas.map((tarea) => {
            const hilo = tarea.thread_id ? hilosPorId.get(tarea.thread_id) : undefined;
            const titulo = hilo ? p.titulos.get(hilo.id) || hilo.name : null;
            return (
              <button
                key={tarea.id}
                type="button"
                data-tarea={tarea.id}
                {...(tarea.id === enfocada ? { 'data-autofocus': '' } : {})}
                onClick={() => elegir(tarea)}
              >
                <Icono nombre="tarea" />
                <span className="lista-elegir__nombre">{tarea.name}</span>
                <small className="lista-elegir__detalle">
                  {textoEstado(t, tarea.status)}
                  {titulo ? ` · ${titulo}` : ''}
                </small>
              </button>
            );
          })}
        </div>
      )}
    </Ventana>
  );
}
