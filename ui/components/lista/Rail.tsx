import iconoApp from '../../styles/recursos/icono-app.png';
import type { Pantalla } from '../App';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { conAtajo, plataformaDelNavegador } from './hilos';

export interface PropsRail {
  t: Traductores;
  pantalla: Pantalla;
  misTareasAbiertas: boolean;
  alCambiarPantalla: (pantalla: Pantalla) => void;
  alNuevoChat: () => void;
  alAbrirMisTareas: () => void;
  /** The platform string the shortcut hint is written for; the browser's when absent. */
  plataforma?: string;
}

/** The navigation rail at the window's left edge. */
export function Rail({
  t,
  pantalla,
  misTareasAbiertas,
  alCambiarPantalla,
  alNuevoChat,
  alAbrirMisTareas,
  plataforma = plataformaDelNavegador(),
}: PropsRail) {
  const enChats = pantalla === 'chats' && !misTareasAbiertas;
  const activo = (si: boolean) => (si ? 'is-activo' : undefined);
  const nuevo = t.chat('new_chat');
  return (
    <nav className="rail" aria-label="Velmo Quira">
      <img className="rail__marca" src={iconoApp} alt="Velmo Quira" width={32} height={32} />
      <button
        type="button"
        className={activo(enChats)}
        aria-current={enChats ? 'page' : undefined}
        aria-label={t.chat('screenChats')}
        title={t.chat('screenChats')}
        onClick={() => alCambiarPantalla('chats')}
      >
        <Icono nombre="chats" />
      </button>
      <button
        type="button"
        className={activo(pantalla === 'new')}
        aria-label={nuevo}
        title={conAtajo(nuevo, 'N', plataforma)}
        onClick={alNuevoChat}
      >
        <Icono nombre="nuevo" />
      </button>
      <button
        type="button"
        className={activo(misTareasAbiertas)}
        aria-label={t.chat('my_tasks')}
        title={t.chat('my_tasks')}
        onClick={alAbrirMisTareas}
      >
        <Icono nombre="tarea" />
      </button>
      <button
        type="button"
        className={['rail__fin', activo(pantalla === 'settings')].filter(Boolean).join(' ')}
        aria-label={t.chat('screenSettings')}
        title={t.chat('screenSettings')}
        onClick={() => alCambiarPantalla('settings')}
      >
        <Icono nombre="ajustes" />
      </button>
    </nav>
  );
}
