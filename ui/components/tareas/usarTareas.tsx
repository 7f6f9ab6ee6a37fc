/**
 * Tasks on the main screen: the action bars of the open conversation's task rows, opening a task's
 * chat (remembering where it was opened from), and the create-task and my-tasks dialogs.
 */
import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { identityGuard } from '../../data/identity';
import type { ChatMessage } from '../../data/messages';
import { listMyTasks, openTaskChat, type AppTask } from '../../data/tareas';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { usarVivo } from '../principal/usarVivo';
import { BarraAccionesTarea } from './BarraAccionesTarea';
import { DialogoCrearTarea } from './DialogoCrearTarea';
import { DialogoMisTareas } from './DialogoMisTareas';

export interface EntornoTareas {
  t: Traductores;
  perfil: SessionProfile;
  perfilActual(): SessionProfile | null;
  /** The open conversation and its tasks. */
  hilo: ChatThread | null;
  titulo: string;
  tareas: readonly AppTask[];
  /** The user's threads and their titles (my tasks names a task's conversation when listed). */
  hilos: readonly ChatThread[];
  titulos: ReadonlyMap<string, string>;
  elegirHilo(hilo: ChatThread | null): void;
  irAChats(): void;
  recargar(): void;
  avisar(texto: string): void;
}

function useTareas(e: EntornoTareas) {
  const { t, perfil, perfilActual } = e;
  const entorno = useRef(e);
  entorno.current = e;
  const [padre, setPadre, padreRef] = usarVivo<ChatThread | null>(null);
  const [creando, setCreando] = usarVivo(false);
  const [misTareas, setMisTareas] = usarVivo<AppTask[] | null>(null);

  const abrirChat = useCallback(
    async (tarea: AppTask, desde: ChatThread | null, cerrarMisTareas: boolean) => {
      const guardia = identityGuard(perfilActual, perfil);
      try {
        const chat = await openTaskChat(perfil, tarea);
        if (!guardia.stillCurrent()) return;
        entorno.current.elegirHilo(chat);
        setPadre(desde);
        if (cerrarMisTareas) {
          entorno.current.irAChats();
          setMisTareas(null);
        }
      } catch {
        if (guardia.stillCurrent()) entorno.current.avisar(t.comun('errorUnexpected'));
      }
    },
    [perfil, perfilActual, setPadre, setMisTareas, t],
  );

  const cargarMisTareas = useCallback(
    async (abrir: boolean) => {
      const guardia = identityGuard(perfilActual, perfil);
      try {
        const lista = await listMyTasks(perfil);
        if (!guardia.stillCurrent()) return;
        if (abrir) setMisTareas(lista);
        else setMisTareas((previa) => (previa ? lista : previa));
      } catch {
        if (guardia.stillCurrent()) entorno.current.avisar(t.comun('errorUnexpected'));
      }
    },
    [perfil, perfilActual, setMisTareas, t],
  );

  const hilo = e.hilo;
  const porId = useMemo(() => new Map(e.tareas.map((x) => [x.id, x])), [e.tareas]);
  const accionesTarea = useCallback(
    (mensaje: ChatMessage): ReactNode => {
      const tarea = porId.get(mensaje.metadata?.task_id ?? '');
      if (!tarea || !hilo) return null;
      return (
        <BarraAccionesTarea
          tarea={tarea}
          sesion={perfil}
          hilo={hilo}
          t={t}
          alAbrirChat={(x) => void abrirChat(x, hilo, false)}
          alCambiar={() => entorno.current.recargar()}
          alError={(texto) => entorno.current.avisar(texto)}
        />
      );
    },
    [porId, hilo, perfil, t, abrirChat],
  );

  const dialogos: ReactNode[] = [];
  if (creando && hilo) {
    dialogos.push(
      <DialogoCrearTarea
        key="crear-tarea"
        t={t}
        perfil={perfil}
        perfilActual={perfilActual}
        hilo={hilo}
        titulo={e.titulo}
        alCerrar={() => setCreando(false)}
        alCreada={() => entorno.current.recargar()}
        alAviso={(texto) => entorno.current.avisar(texto)}
      />,
    );
  }
  if (misTareas) {
    const listados = new Map(e.hilos.map((h) => [h.id, h]));
    dialogos.push(
      <DialogoMisTareas
        key="mis-tareas"
        t={t}
        sesion={perfil}
        tareas={misTareas}
        hilos={e.hilos}
        titulos={e.titulos}
        alAbrirChat={(x) => void abrirChat(x, (x.thread_id && listados.get(x.thread_id)) || null, true)}
        alCambiar={() => void cargarMisTareas(false)}
        alCerrar={() => setMisTareas(null)}
      />,
    );
  }

  const volverAlPadre = useCallback(() => {
    const destino = padreRef.current;
    setPadre(null);
    if (destino) entorno.current.elegirHilo(destino);
  }, [padreRef, setPadre]);
  const olvidarPadre = useCallback(() => setPadre(null), [setPadre]);
  const abrirCrear = useCallback(() => setCreando(true), [setCreando]);
  const abrirMisTareas = useCallback(() => void cargarMisTareas(true), [cargarMisTareas]);

  return {
    padre,
    /** Back from a task chat to where it was opened. */
    volverAlPadre,
    olvidarPadre,
    accionesTarea,
    abrirCrear,
    abrirMisTareas,
    misTareasAbiertas: misTareas !== null,
    dialogos,
  };
}

export const usarTareas = useTareas;
