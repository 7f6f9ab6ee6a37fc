/**
 * The task report's rules that need no page: which options can be exported, the chart's range and
 * bars, the text blocks of each task, and how a text too long for one page is cut.
 */
import dayjs from 'dayjs';
import { dayOf, type AppTask, type ReportComment, type ReportRange } from '../../data/tareas';

export const SECCIONES = [
  'chart',
  'identity',
  'description',
  'comments',
  'assignee',
  'status',
  'dates',
  'completion',
] as const;
export type Seccion = (typeof SECCIONES)[number];
export type ModoInforme = ReportRange['mode'];
export const MODOS: readonly ModoInforme[] = ['all', 'planned', 'completed'];

export interface OpcionesInforme {
  mode: ModoInforme;
  from: string;
  to: string;
  sections: ReadonlySet<Seccion>;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Today's local date as YYYY-MM-DD. */
export function hoyLocal(ahora = new Date()): string {
  return `${ahora.getFullYear()}-${pad(ahora.getMonth() + 1)}-${pad(ahora.getDate())}`;
}

export function opcionesIniciales(ahora = new Date()): OpcionesInforme {
  const hoy = hoyLocal(ahora);
  return { mode: 'all', from: hoy, to: hoy, sections: new Set(SECCIONES) };
}

/** A YYYY-MM-DD text naming a real day: "2026-02-30" is refused, not rolled into March. */
export function fechaValida(texto: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(texto);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return (
    `${String(d.getUTCFullYear()).padStart(4, '0')}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}` ===
    texto
  );
}

export function opcionesValidas(o: OpcionesInforme): boolean {
  if (o.sections.size === 0) return false;
  if (o.mode === 'all') return true;
  return fechaValida(o.from) && fechaValida(o.to) && o.from <= o.to;
}

/** Whole days from one YYYY-MM-DD day to another (counted on the calendar, so no clock change moves it). */
export function diasEntre(desde: string, hasta: string): number {
  const utc = (d: string) =>
    Date.UTC(Number(d.slice(0, 4)), Number(d.slice(5, 7)) - 1, Number(d.slice(8, 10)));
  return Math.round((utc(hasta) - utc(desde)) / 86_400_000);
}

export interface RangoGrafico {
  inicio: string;
  fin: string;
  dias: number;
}

type Fechas = Pick<AppTask, 'start_date' | 'end_date' | 'deadline'>;

/** The chart's span: the chosen period, or for the whole project from its first to its last date. */
export function rangoGrafico(tareas: readonly Fechas[], o: OpcionesInforme, hoy: string): RangoGrafico {
  let inicio = o.from;
  let fin = o.to;
  if (o.mode === 'all') {
    const dias = tareas
      .flatMap((t) => [t.start_date, t.end_date, t.deadline].map(dayOf))
      .filter((d): d is string => d !== null)
      .sort();
    inicio = dias[0] ?? hoy;
    fin = dias[dias.length - 1] ?? inicio;
  }
  return { inicio, fin, dias: Math.max(1, diasEntre(inicio, fin) + 1) };
}

const primerDia = (...textos: (string | null | undefined)[]) =>
  textos.map((t) => (t ? dayOf(t) : null)).find((d) => d !== null) ?? null;

/** The bar of one task as left edge and width in percent of the track; none when it falls outside. */
export function barra(t: Fechas, r: RangoGrafico): { izquierda: number; ancho: number } | null {
  const inicio = primerDia(t.start_date, t.end_date, t.deadline);
  const fin = primerDia(t.end_date, t.deadline, t.start_date);
  if (!inicio || !fin) return null;
  const primero = Math.max(0, diasEntre(r.inicio, inicio));
  const ultimo = Math.min(r.dias, diasEntre(r.inicio, fin) + 1);
  if (ultimo <= primero) return null;
  return { izquierda: (primero / r.dias) * 100, ancho: ((ultimo - primero) / r.dias) * 100 };
}

/** DD/MM/YYYY HH:mm in local time; a bare day is that day's midnight; "—" when absent or unreadable. */
export function fechaHora(texto: string | null | undefined): string {
  if (!texto) return '—';
  const d = dayjs(texto);
  return d.isValid() ? d.format('DD/MM/YYYY HH:mm') : '—';
}

export function avance(t: Pick<AppTask, 'status' | 'progress_percent'>): number {
  if (t.status === 'finalized') return 100;
  const p = Number(t.progress_percent ?? 0);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

export interface Bloque {
  texto: string;
  negrita: boolean;
}

export const SEPARADOR = '─'.repeat(40);

/**
 * The report's lookup: falls back to the key itself, so a status without a text (one the platform
 * added later) still prints as its key.
 */
export type Textos = (clave: string) => string;

export function encabezadoModo(o: OpcionesInforme, tx: Textos): string {
  if (o.mode === 'all') return tx('gantt_pdf_all');
  return `${tx(`gantt_pdf_${o.mode}`)}: ${o.from} – ${o.to}`;
}

/** The blocks of one task for the sections that are on, in the report's order, ending with the separator. */
export function bloquesTarea(
  t: AppTask,
  secciones: ReadonlySet<Seccion>,
  comentarios: readonly ReportComment[],
  nombres: ReadonlyMap<string, string>,
  tx: Textos,
): Bloque[] {
  const b: Bloque[] = [];
  const normal = (texto: string) => b.push({ texto, negrita: false });
  if (secciones.has('identity')) {
    b.push({ texto: `${t.name}\n${tx('gantt_pdf_code')}: ${t.code || t.id}`, negrita: true });
  }
  if (secciones.has('description')) normal(`${tx('gantt_pdf_description')}\n${t.description || '—'}`);
  if (secciones.has('assignee')) {
    const quien = t.user_responsability_id ? nombres.get(t.user_responsability_id) : undefined;
    normal(`${tx('gantt_pdf_assignee')}: ${quien || '—'}`);
  }
  if (secciones.has('status')) {
    normal(`${tx('gantt_pdf_status')}: ${tx(`task_status_${t.status}`)} · ${avance(t)}%`);
  }
  if (secciones.has('dates')) {
    normal(
      `${tx('gantt_pdf_dates')}\n${tx('gantt_pdf_start')}: ${fechaHora(t.start_date)}\n` +
        `${tx('gantt_pdf_deadline')}: ${fechaHora(t.deadline || t.end_date)}`,
    );
  }
  if (secciones.has('completion')) {
    normal(`${tx('gantt_pdf_completion')}: ${t.status === 'finalized' ? fechaHora(t.finalized_at) : '—'}`);
  }
  if (secciones.has('comments')) {
    b.push({ texto: tx('gantt_pdf_comments'), negrita: true });
    for (const c of comentarios) {
      normal(`${c.author_name || tx('pdf_unknown_author')} · ${fechaHora(c.created_at)}\n${c.content_text}`);
    }
  }
  normal(SEPARADOR);
  return b;
}

/**
 * The text as the characters a reader sees (an emoji made of several code points, a letter with its
 * accents): a page break never splits one.
 */
export function caracteres(texto: string): string[] {
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    return Array.from(
      new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(texto),
      (s) => s.segment,
    );
  }
  return Array.from(texto);
}

/** The largest n in 0..total for which `cabe(n)` holds, given that it holds for every smaller n. */
export function mayorQueCabe(total: number, cabe: (n: number) => boolean): number {
  let bajo = 0;
  let alto = total;
  while (bajo < alto) {
    const medio = Math.ceil((bajo + alto) / 2);
    if (cabe(medio)) bajo = medio;
    else alto = medio - 1;
  }
  return bajo;
}

/** What writing a block needs from the page being filled. */
export interface Hoja<B> {
  poner(texto: string, negrita: boolean): B;
  cambiar(bloque: B, texto: string): void;
  quitar(bloque: B): void;
  /** The block ends above the page's usable bottom. */
  cabe(bloque: B): boolean;
  /** The page holds nothing but its header. */
  vacia(): boolean;
  terminarPagina(): Promise<void>;
}

/** Writes a block, continuing it on as many following pages as it needs; no character is dropped. */
export async function escribirBloque<B>(hoja: Hoja<B>, texto: string, negrita: boolean): Promise<void> {
  let resto = caracteres(texto === '' ? '—' : texto);
  while (resto.length > 0) {
    const vacia = hoja.vacia();
    // Most blocks fit as they are: one measure, and the search below only for the one that ends a page.
    const bloque = hoja.poner(resto.join(''), negrita);
    if (hoja.cabe(bloque)) return;
    const cuantos = mayorQueCabe(resto.length - 1, (n) => {
      hoja.cambiar(bloque, resto.slice(0, n).join(''));
      return hoja.cabe(bloque);
    });
    // On an empty page one character always goes in: a page that could take none would never end.
    const tomados = cuantos === 0 && vacia ? 1 : cuantos;
    if (tomados === 0) {
      hoja.quitar(bloque);
      await hoja.terminarPagina();
      continue;
    }
    hoja.cambiar(bloque, resto.slice(0, tomados).join(''));
    resto = resto.slice(tomados);
    if (resto.length > 0) await hoja.terminarPagina();
  }
}
