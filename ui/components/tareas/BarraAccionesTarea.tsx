/** The status and the actions of a task under its row, with the note some actions ask for first. */
import { AnimatePresence } from 'framer-motion';
import { useState } from 'react';
import {
  KNOWN_STATUSES,
  NOTE_ACTIONS,
  isTranscription,
  runTaskAction,
  taskActionsFor,
  type AppTask,
  type TaskAction,
} from '../../data/tareas';
import type { SessionProfile } from '../../data/types';
import type { ClaveChat, Traductores } from '../../i18n';
import { Ventana } from '../Ventana';
import { PartesTarea } from './PartesTarea';

const ETIQUETA: Record<TaskAction, ClaveChat> = {
  approve: 'task_approve',
  reject: 'task_reject',
  cancel_approval: 'task_cancel_approval',
  reactivate: 'task_reactivate',
  pause: 'task_pause',
  start: 'task_start',
  finalize: 'task_finish',
  abandon: 'task_abandon',
};

const TITULO_NOTA: Partial<Record<TaskAction, ClaveChat>> = {
  finalize: 'task_finish_note',
  abandon: 'task_abandon_note',
  reject: 'task_reject_note',
};

/** The badge's status: one of the known ones, else "otro". */
export function estadoConocido(status: string): string {
  return (KNOWN_STATUSES as readonly string[]).includes(status) ? status : 'otro';
}

export function textoEstado(t: Traductores, status: string): string {
  const conocido = estadoConocido(status);
  return t.chat(conocido === 'otro' ? 'task_status_other' : (`task_status_${conocido}` as ClaveChat));
}

export interface PropsBarraAccionesTarea {
  tarea: AppTask;
  sesion: SessionProfile;
  /** The conversation where the action is taken (its notice goes there too). */
  hilo: { id: string };
  t: Traductores;
  alAbrirChat: (tarea: AppTask) => void;
  alCambiar: () => void;
  alError: (texto: string) => void;
}

export function BarraAccionesTarea(p: PropsBarraAccionesTarea) {
  const { tarea, t } = p;
  const [corriendo, setCorriendo] = useState(false);
  const [nota, setNota] = useState<{ accion: TaskAction; texto: string } | null>(null);

  const botonChat = (
    <button type="button" className="accion-tarea" onClick={() => p.alAbrirChat(tarea)}>
      {t.chat('task_chat')}
    </button>
  );
  if (isTranscription(tarea)) {
    return (
      <div className="task-actions">
        {botonChat}
        <PartesTarea tareaId={tarea.id} sesion={p.sesion} t={t} alCambiar={p.alCambiar} />
      </div>
    );
  }

  const correr = async (accion: TaskAction, texto: string) => {
    if (corriendo) return;
    setCorriendo(true);
    try {
      await runTaskAction(p.sesion, p.hilo, tarea, accion, texto);
      setNota(null);
      p.alCambiar();
    } catch {
      p.alError(t.comun('errorUnexpected'));
    } finally {
      setCorriendo(false);
    }
  };
  const acciones = taskActionsFor(tarea, p.sesion.userId);
  const involucrado = tarea.user_id === p.sesion.userId || tarea.user_responsability_id === p.sesion.userId;
  const tituloNota = nota ? TITULO_NOTA[nota.accion] : undefined;

  return (
    <div className="task-actions">
      <span className={`estado estado--${estadoConocido(tarea.status)}`}>{textoEstado(t, tarea.status)}</span>
      {botonChat}
      {involucrado && tarea.status === 'waiting_approval' ? (
        <span className="task-hint">{t.chat('task_waiting_hint')}</span>
      ) : null}
      {acciones.map((accion) => (
        <button
          key={accion}
          type="button"
          className={`accion-tarea accion-tarea--${accion}`}
          disabled={corriendo}
          onClick={() =>
            NOTE_ACTIONS.has(accion) ? setNota({ accion, texto: '' }) : void correr(accion, '')
          }
        >
          {t.chat(ETIQUETA[accion])}
        </button>
      ))}
      <AnimatePresence>
        {nota && tituloNota ? (
          <Ventana
            key="nota"
            titulo={t.chat(tituloNota)}
            subtitulo={tarea.name}
            ancho="chica"
            etiquetaCerrar={t.chat('cancel')}
            bloqueada={corriendo}
            alCerrar={() => setNota(null)}
            alEnviar={(e) => {
              e.preventDefault();
              if (nota.texto.trim()) void correr(nota.accion, nota.texto);
            }}
            pie={
              <>
                <button
                  type="button"
                  className="vq-boton vq-boton--fantasma"
                  disabled={corriendo}
                  onClick={() => setNota(null)}
                >
                  {t.chat('cancel')}
                </button>
                <button
                  type="submit"
                  data-principal=""
                  className="vq-boton vq-boton--primario"
                  disabled={corriendo || !nota.texto.trim()}
                >
                  {t.chat('save')}
                </button>
              </>
            }
          >
            <textarea
              className="vq-entrada"
              data-autofocus=""
              rows={4}
              required
              aria-label={t.chat(tituloNota)}
              value={nota.texto}
              onChange={(e) => setNota({ accion: nota.accion, texto: e.target.value })}
            />
          </Ventana>
        ) : null}
      </AnimatePresence>
    </div>
  );
}
