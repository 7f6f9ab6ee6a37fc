/** Pure rules of the thread list: titles, filtering, list times, avatar colours and shortcut hints. */
import { otherParticipant, type ChatThread } from '../../data/threads';
import type { Traductores } from '../../i18n';
import { esMac } from '../preferencias';

/** The computed title, else the stored name, else the generic "Chat". */
export function tituloDeHilo(
  hilo: Pick<ChatThread, 'id' | 'name'>,
  titulos: ReadonlyMap<string, string>,
  t: Pick<Traductores, 'chat'>,
): string {
  return titulos.get(hilo.id) || hilo.name || t.chat('chat_fallback');
}

export interface FiltroDeLista {
  busqueda: string;
  soloNoLeidos: boolean;
  noLeidos: ReadonlyMap<string, number>;
  /** The display title of a thread. */
  titulo: (hilo: ChatThread) => string;
}

/** The threads the list shows, in the loaded order: search over title and last message, unread chip. */
export function filtrarHilos(hilos: readonly ChatThread[], filtro: FiltroDeLista): ChatThread[] {
  const buscado = filtro.busqueda.toLowerCase();
  return hilos.filter((h) => {
    if (filtro.soloNoLeidos && (filtro.noLeidos.get(h.id) ?? 0) === 0) return false;
    return `${filtro.titulo(h)} ${h.last_message ?? ''}`.toLowerCase().includes(buscado);
  });
}

/** The person shown for a thread: the other participant of a personal chat, nobody otherwise. */
export function personaDelHilo(hilo: ChatThread, miId: string): string | null {
  return hilo.context_type === 'personal' ? otherParticipant(hilo, miId) : null;
}

function mismoDia(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** The time shown on a list entry, in the locale of the interface language. */
export function horaDeLista(
  iso: string | null | undefined,
  locale: string,
  ahora: Date = new Date(),
): string {
  if (!iso) return '';
  const cuando = new Date(iso);
  if (Number.isNaN(cuando.getTime())) return '';
  if (mismoDia(cuando, ahora)) {
    return cuando.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  }
  const ayer = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate() - 1);
  if (mismoDia(cuando, ayer)) {
    const palabra = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(-1, 'day');
    return palabra.charAt(0).toLocaleUpperCase(locale) + palabra.slice(1);
  }
  return cuando.toLocaleDateString(locale, { day: '2-digit', month: '2-digit', year: '2-digit' });
}

export const COLORES_AVATAR = [
  'var(--color-primary)',
  'var(--color-info)',
  'var(--color-success-dark)',
  'var(--color-warning-dark)',
  'var(--color-error)',
] as const;

/** A stable colour for a seed: a 32-bit rolling hash over its UTF-16 code units. */
export function colorDeSemilla(semilla: string): string {
  let valor = 0;
  for (let i = 0; i < semilla.length; i++) valor = (valor * 31 + semilla.charCodeAt(i)) % 2 ** 32;
  return COLORES_AVATAR[valor % COLORES_AVATAR.length]!;
}

/** The letter of a fallback avatar; "C" when there is no name. */
export function inicialDe(nombre: string, locale: string): string {
  const primera = Array.from(nombre.trim())[0];
  return primera ? primera.toLocaleUpperCase(locale) : 'C';
}

/** A title with its keyboard shortcut: "Nuevo chat · ⌘N" on macOS, "Nuevo chat · Ctrl+N" elsewhere. */
export function conAtajo(etiqueta: string, letra: string, plataforma: string): string {
  return `${etiqueta} · ${esMac(plataforma) ? '⌘' : 'Ctrl+'}${letra}`;
}

export function plataformaDelNavegador(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform || navigator.userAgent;
}
