/**
 * Pure steps of the cache store: scope ids, the shape of a stored snapshot, and the cleaning that keeps
 * expiring download addresses and local file paths out of the cache.
 */

/** A conversation row as the cache keeps it (all columns; only `id` is read here). */
export interface HiloCache {
  id: string;
}

/** A message record as the cache keeps it (only these members are read here). */
export interface MensajeCache {
  id: string;
  message_type?: string | null;
  content?: string | null;
  metadata?: unknown;
}

export interface OutboxEntry<M extends MensajeCache = MensajeCache> {
  id: string;
  threadId: string;
  content: string;
  reply?: M;
}

export interface CacheSnapshot<H extends HiloCache = HiloCache, M extends MensajeCache = MensajeCache> {
  threads: H[];
  messages: Record<string, M[]>;
  queue: OutboxEntry<M>[];
  rejected: OutboxEntry<M>[];
}

export const MENSAJES_POR_HILO = 300;
const CLIP = '\u{1F4CE}';

/** The user id, "-", the company id; the user id alone without a company. */
export function idAlcance(userId: string, institutionId?: string | null): string {
  return institutionId ? `${userId}-${institutionId}` : userId;
}

export function snapshotVacio(): CacheSnapshot {
  return { threads: [], messages: {}, queue: [], rejected: [] };
}

export function vacio(s: CacheSnapshot): boolean {
  return (
    s.threads.length === 0 &&
    s.queue.length === 0 &&
    s.rejected.length === 0 &&
    Object.keys(s.messages).length === 0
  );
}

/**
 * The stored state with the changes made since the store started empty laid over it: their threads
 * and messages win, their queued and rejected entries follow the stored ones (each id once).
 */
export function fusionarSnapshots(guardado: CacheSnapshot, cambios: CacheSnapshot): CacheSnapshot {
  if (vacio(cambios)) return guardado;
  const unir = (a: OutboxEntry[], b: OutboxEntry[]) => {
    const ids = new Set(a.map((e) => e.id));
    return [...a, ...b.filter((e) => !ids.has(e.id))];
  };
  return {
    threads: cambios.threads.length > 0 ? cambios.threads : guardado.threads,
    messages: { ...guardado.messages, ...cambios.messages },
    queue: unir(guardado.queue, cambios.queue),
    rejected: unir(guardado.rejected, cambios.rejected),
  };
}

const esObjeto = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** A stored text as a snapshot; members that are missing or of the wrong kind come back empty. */
export function leerSnapshot(texto: string): CacheSnapshot {
  const v: unknown = JSON.parse(texto);
  if (!esObjeto(v)) throw new Error('cache_no_valida');
  return {
    threads: Array.isArray(v.threads) ? (v.threads as HiloCache[]) : [],
    messages: esObjeto(v.messages) ? (v.messages as Record<string, MensajeCache[]>) : {},
    queue: Array.isArray(v.queue) ? (v.queue as OutboxEntry[]) : [],
    rejected: Array.isArray(v.rejected) ? (v.rejected as OutboxEntry[]) : [],
  };
}

const prohibida = (clave: string): boolean => {
  const c = clave.toLowerCase();
  return c.includes('signed_url') || c.includes('local_cache_path');
};

/** A deep copy without any key, at any depth, naming a signed address or a local cache path. */
export function sinDireccionesFirmadas(valor: unknown): unknown {
  if (Array.isArray(valor)) return valor.map(sinDireccionesFirmadas);
  if (!esObjeto(valor)) return valor;
  const copia: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(valor)) {
    if (!prohibida(k)) copia[k] = sinDireccionesFirmadas(v);
  }
  return copia;
}

/** One message as it may be stored: attachment text instead of a signed address, metadata cleaned. */
export function mensajeParaCache<M extends MensajeCache>(m: M): M {
  const meta = esObjeto(m.metadata) ? m.metadata : undefined;
  const copia: M = { ...m, metadata: sinDireccionesFirmadas(m.metadata) };
  if (meta?.attachment_signed_url) {
    const nombre = typeof meta.file_name === 'string' && meta.file_name ? meta.file_name : 'Archivo';
    copia.content = m.message_type === 'image' ? '' : `${CLIP} [${nombre}](#)`;
  }
  return copia;
}

/** The messages of one conversation as stored: no local assistant answers, the last 300, cleaned. */
export function mensajesParaCache<M extends MensajeCache>(mensajes: readonly M[]): M[] {
  return mensajes
    .filter((m) => m.message_type !== 'ai_ask_combined')
    .slice(-MENSAJES_POR_HILO)
    .map(mensajeParaCache);
}

/** An outbox entry whose quoted message carries no signed address either. */
export function entradaParaCache<M extends MensajeCache>(e: OutboxEntry<M>): OutboxEntry<M> {
  if (!e.reply) return e;
  return { ...e, reply: { ...e.reply, metadata: sinDireccionesFirmadas(e.reply.metadata) } };
}
