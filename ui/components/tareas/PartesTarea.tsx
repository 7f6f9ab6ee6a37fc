/** The parts of a transcription task: who does which, what is done, and the user's own part to complete. */
import { useEffect, useRef, useState } from 'react';
import {
  NOTE_LIMIT,
  completeTranscriptionPart,
  listTranscriptionParts,
  type TaskPart,
} from '../../data/tareas';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';

export interface PropsPartesTarea {
  tareaId: string;
  sesion: SessionProfile;
  t: Traductores;
  /** The task changed on the platform (a part was completed). */
  alCambiar: () => void;
}

export function PartesTarea({ tareaId, sesion, t, alCambiar }: PropsPartesTarea) {
  const [partes, setPartes] = useState<TaskPart[] | null>(null);
  const [fallo, setFallo] = useState(false);
  const [notas, setNotas] = useState<Record<string, string>>({});
  const [completando, setCompletando] = useState<string | null>(null);
  // Every load takes a number; answers for an earlier task or load are dropped.
  const contador = useRef(0);
  const llamadas = useRef({ alCambiar });
  llamadas.current = { alCambiar };

  const cargar = async (numero: number): Promise<TaskPart[] | null> => {
    try {
      const lista = await listTranscriptionParts(sesion, tareaId);
      if (numero !== contador.current) return null;
      setPartes(lista);
      setFallo(false);
      return lista;
    } catch {
      if (numero === contador.current) {
        setPartes(null);
        setFallo(true);
      }
      return null;
    }
  };

  useEffect(() => {
    const cuenta = contador;
    const numero = ++cuenta.current;
    setPartes(null);
    setNotas({});
    setFallo(false);
    setCompletando(null);
    void cargar(numero);
    return () => {
      cuenta.current++;
    };
    // The load is started again only for another task, person or company.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tareaId, sesion.userId, sesion.institutionId]);

  const completar = async (parte: TaskPart) => {
    if (!parte.can_complete || parte.completed_at || completando || fallo) return;
    setCompletando(parte.id);
    const numero = contador.current;
    let completada = false;
    try {
      await completeTranscriptionPart(sesion, parte.id, notas[parte.id] ?? '');
      completada = true;
    } catch {
      /* the reload below shows whether the completion reached the platform anyway */
    }
    if (numero === contador.current) {
      const lista = await cargar(numero);
      const ahora = lista?.find((x) => x.id === parte.id);
      if (lista && (completada || ahora?.completed_at)) llamadas.current.alCambiar();
    }
    if (numero === contador.current) setCompletando(null);
  };

  return (
    <section className="task-parts" aria-label={t.chat('task_parts')}>
      <h4>{t.chat('task_parts')}</h4>
      <p className="vq-ayuda">{t.chat('task_parts_hint')}</p>
      {fallo ? (
        <div className="vq-banda vq-banda--error" role="alert">
          {t.chat('error')}{' '}
          <button
            type="button"
            className="vq-boton vq-boton--texto vq-boton--chico"
            disabled={completando !== null}
            onClick={() => void cargar(++contador.current)}
          >
            {t.chat('retry')}
          </button>
        </div>
      ) : null}
      {!partes && !fallo ? (
        <p className="vq-ayuda" role="status">
          {t.chat('loading')}
        </p>
      ) : null}
      {(partes ?? []).map((parte) => {
        const hecha = !!parte.completed_at;
        const vence = parte.due_date || parte.deadline;
        return (
          <div key={parte.id} className="task-part">
            <div className="task-part__arriba">
              <strong>{parte.name || parte.email}</strong>
              {parte.can_complete ? <small>{t.chat('task_part_yours')}</small> : null}
              <span className={`estado task-part__estado estado--${hecha ? 'finalized' : 'pending'}`}>
                {t.chat(hecha ? 'task_part_completed' : 'task_part_pending')}
              </span>
            </div>
            {parte.title ? <div className="task-part__titulo">{parte.title}</div> : null}
            {parte.context ? <div className="task-part__contexto">{parte.context}</div> : null}
            {vence ? (
              <div className="task-part__vence">
                {vence}
                {parte.timezone ? ` · ${parte.timezone}` : ''}
              </div>
            ) : null}
            {parte.completion_note ? <div className="task-part__nota">{parte.completion_note}</div> : null}
            {parte.can_complete && !hecha ? (
              <div className="task-part__completar">
                <label className="vq-campo">
                  {t.chat('task_finish_note')}
                  <textarea
                    className="vq-entrada"
                    rows={2}
                    maxLength={NOTE_LIMIT}
                    disabled={completando !== null}
                    value={notas[parte.id] ?? ''}
                    onChange={(e) => {
                      const valor = e.target.value;
                      setNotas((previas) => ({ ...previas, [parte.id]: valor }));
                    }}
                  />
                </label>
                <button
                  type="button"
                  className="accion-tarea accion-tarea--finalize"
                  disabled={completando !== null || fallo}
                  onClick={() => void completar(parte)}
                >
                  {t.chat('task_finish')}
                </button>
              </div>
            ) : null}
          </div>
        );
      })}
    </section>
  );
}
