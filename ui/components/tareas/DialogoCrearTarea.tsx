/** The create-task dialog of the composer: for a colleague, or for anyone by e-mail. */
import { useEffect, useRef, useState } from 'react';
import { listColleagues, type DirectoryPerson } from '../../data/account';
import { identityGuard } from '../../data/identity';
import { createTask, createTaskByEmail, type TaskThread } from '../../data/tareas';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { Desplegable } from '../Desplegable';
import { Ventana } from '../Ventana';

export interface PropsDialogoCrearTarea {
  t: Traductores;
  perfil: SessionProfile;
  perfilActual: () => SessionProfile | null;
  hilo: TaskThread;
  /** The thread's display title. */
  titulo: string;
  alCerrar: () => void;
  /** The task was made: the conversation reloads. */
  alCreada: () => void;
  alAviso: (texto: string) => void;
}

export function DialogoCrearTarea(p: PropsDialogoCrearTarea) {
  const { t, perfil } = p;
  const [nombre, setNombre] = useState('');
  const [porCorreo, setPorCorreo] = useState(false);
  const [persona, setPersona] = useState('');
  const [correo, setCorreo] = useState('');
  const [asignado, setAsignado] = useState(perfil.userId);
  const [gente, setGente] = useState<DirectoryPerson[]>([]);
  const [enviando, setEnviando] = useState(false);
  // Made when the dialog opens and kept across failed submits: a repeat cannot make a second task.
  const clave = useRef(crypto.randomUUID());

  useEffect(() => {
    const guardia = identityGuard(p.perfilActual, perfil);
    listColleagues(perfil)
      .then((lista) => guardia.stillCurrent() && setGente(lista))
      .catch(() => guardia.stillCurrent() && p.alAviso(t.comun('errorUnexpected')));
    // Loaded once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const enviar = async () => {
    if (enviando) return;
    setEnviando(true);
    const guardia = identityGuard(p.perfilActual, perfil);
    try {
      if (porCorreo) await createTaskByEmail(perfil, p.hilo, nombre, persona, correo, clave.current);
      else await createTask(perfil, p.hilo, nombre, asignado);
      if (!guardia.stillCurrent()) return;
      p.alCerrar();
      p.alCreada();
    } catch {
      if (guardia.stillCurrent()) p.alAviso(t.comun('errorUnexpected'));
    } finally {
      setEnviando(false);
    }
  };

  // The user is always offered, even before the directory arrives.
  const opciones = gente.some((g) => g.id === perfil.userId)
    ? gente
    : [{ id: perfil.userId, name: perfil.displayName }, ...gente];

  return (
    <Ventana
      titulo={t.chat('actionCreateTask')}
      subtitulo={p.titulo}
      ancho="media"
      etiquetaCerrar={t.chat('cancel')}
      bloqueada={enviando}
      alCerrar={p.alCerrar}
      alEnviar={(e) => {
        e.preventDefault();
        void enviar();
      }}
      pie={
        <>
          <button type="button" className="vq-boton vq-boton--fantasma" onClick={p.alCerrar}>
            {t.chat('cancel')}
          </button>
          <button type="submit" data-principal="" className="vq-boton vq-boton--primario" disabled={enviando}>
            {t.chat('save')}
          </button>
        </>
      }
    >
      <label className="vq-campo">
        {t.plano('taskName')}
        <input
          className="vq-entrada"
          data-autofocus=""
          required
          value={nombre}
          onChange={(e) => setNombre(e.target.value)}
        />
      </label>
      <label className="vq-check task-email-toggle">
        <input type="checkbox" checked={porCorreo} onChange={(e) => setPorCorreo(e.target.checked)} />
        {t.plano('taskByEmail')}
      </label>
      {porCorreo ? (
        <div className="vq-dos">
          <label className="vq-campo">
            {t.plano('name')}
            <input
              className="vq-entrada"
              required
              value={persona}
              onChange={(e) => setPersona(e.target.value)}
            />
          </label>
          <label className="vq-campo">
            {t.comun('email')}
            <input
              className="vq-entrada"
              type="email"
              required
              value={correo}
              onChange={(e) => setCorreo(e.target.value)}
            />
          </label>
        </div>
      ) : (
        <label className="vq-campo">
          {t.plano('people')}
          <Desplegable value={asignado} onChange={(e) => setAsignado(e.target.value)}>
            {opciones.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </Desplegable>
        </label>
      )}
    </Ventana>
  );
}
