/**
 * Desktop notifications inside the host: the web notification interface the host provides, its
 * permission, and the host's event for a click on one of them. Outside the host nothing here is used.
 */
import { escucharEvento, invocar } from './puente';

/** The title of every notification, the same in every language. */
export const TITULO_AVISO = 'Velmo Quira';
const EVENTO_PULSACION = 'actionPerformed';

// The host's notifications carry `extra` back with the click; the standard options have no such field.
type OpcionesAviso = NotificationOptions & { extra: { threadId: string } };

function estadoWeb(): NotificationPermission {
  return typeof Notification === 'undefined' ? 'default' : Notification.permission;
}

/** Whether notifications may be shown: the web state when it is decided, the host's answer otherwise. */
export async function avisosPermitidos(): Promise<boolean> {
  const estado = estadoWeb();
  if (estado !== 'default') return estado === 'granted';
  return invocar<boolean>('plugin:notification|is_permission_granted').then(
    (v) => v === true,
    () => false,
  );
}

/** Asks the system; true only when it answers "granted". */
export async function pedirPermisoAvisos(): Promise<boolean> {
  if (typeof Notification === 'undefined') return false;
  try {
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

/** One notification for the conversation `threadId`; `cuerpo` never holds the message itself. */
export function mostrarAviso(cuerpo: string, threadId: string): void {
  const opciones: OpcionesAviso = { body: cuerpo, extra: { threadId } };
  new Notification(TITULO_AVISO, opciones);
}

/** The conversation id a click payload names, when it names one. */
export function hiloDePulsacion(payload: unknown): string | null {
  const extra = (payload as { notification?: { extra?: { threadId?: unknown } } } | null)?.notification
    ?.extra;
  return typeof extra?.threadId === 'string' ? extra.threadId : null;
}

/** Calls `alPulsar` with the conversation id of every clicked notification; returns the removal. */
export function escucharPulsaciones(alPulsar: (threadId: string) => void): { unregister(): void } {
  let quitar: (() => Promise<void>) | null = null;
  let quitado = false;
  escucharEvento<unknown>(EVENTO_PULSACION, (payload) => {
    const id = hiloDePulsacion(payload);
    if (id && !quitado) alPulsar(id);
  }).then(
    (fin) => {
      if (quitado) void fin().catch(() => undefined);
      else quitar = fin;
    },
    () => undefined,
  );
  return {
    unregister() {
      quitado = true;
      if (quitar) void quitar().catch(() => undefined);
    },
  };
}
