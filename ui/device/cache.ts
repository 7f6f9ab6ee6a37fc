/**
 * The page's cache store: the last known conversation state of the signed-in user in one company, kept
 * in memory and written whole through the host's encrypted cache after every change. In a plain browser
 * it lives in memory only. The files of one person never stay behind when another person signs in.
 */
import { enHost, invocar } from './puente';
import {
  type CacheSnapshot,
  type HiloCache,
  type MensajeCache,
  type OutboxEntry,
  entradaParaCache,
  fusionarSnapshots,
  idAlcance,
  leerSnapshot,
  mensajesParaCache,
  snapshotVacio,
  vacio,
} from './cacheLimpieza';

export type { CacheSnapshot, HiloCache, MensajeCache, OutboxEntry } from './cacheLimpieza';

export const CLAVE_DUENO = 'vquira_cache_owner';
export const PREFIJO_ALCANCES = 'vquira_cache_scopes_';

/** What the store needs from its surroundings (the host bridge and the page's storage). */
export interface EntornoCache {
  enHost(): boolean;
  invocar<T>(cmd: string, args: Record<string, unknown>): Promise<T>;
  local(): Storage;
}

export interface CacheStore {
  openCache(userId: string, institutionId?: string | null): Promise<CacheSnapshot>;
  cacheSnapshot(): CacheSnapshot;
  setCachedThreads(threads: HiloCache[], memberIds?: readonly string[]): void;
  setCachedMessages(threadId: string, messages: readonly MensajeCache[]): void;
  addToOutbox(entry: OutboxEntry): void;
  removeFromOutbox(id: string): void;
  addRejected(entry: OutboxEntry): void;
  removeRejected(id: string): void;
  closeCache(): Promise<void>;
}

export function crearCacheStore(entorno: EntornoCache): CacheStore {
  let alcance = '';
  let dueno = '';
  let generacion = 0;
  let snapshot: CacheSnapshot = snapshotVacio();
  let cadena: Promise<void> = Promise.resolve();
  /** The scope held (or being read) now, and the opening that loads it. */
  /** While the stored file is being read, changes wait in memory (a write could overtake the read). */
  let leyendo = false;
  let abierta: { userId: string; alcance: string; lista: Promise<CacheSnapshot> } | null = null;

  // localStorage may throw (disabled, full): a failed read is an absent value, a failed write is ignored.
  const leerLocal = (k: string): string | null => {
    try {
      return entorno.local().getItem(k);
    } catch {
      return null;
    }
  };
  const escribirLocal = (k: string, v: string): void => {
    try {
      entorno.local().setItem(k, v);
    } catch {
      /* ignored */
    }
  };
  const quitarLocal = (k: string): void => {
    try {
      entorno.local().removeItem(k);
    } catch {
      /* ignored */
    }
  };

  const alcancesDe = (userId: string): string[] => {
    try {
      const v: unknown = JSON.parse(leerLocal(PREFIJO_ALCANCES + userId) ?? '[]');
      return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
    } catch {
      return [];
    }
  };

  const leer = (id: string) => entorno.invocar<string | null>('vquira_cache_leer', { userId: id });
  const borrar = (id: string) => entorno.invocar<null>('vquira_cache_borrar', { userId: id });

  function persistCache(): void {
    if (!alcance || !entorno.enHost() || leyendo) return;
    const texto = JSON.stringify(snapshot);
    const destino = alcance;
    cadena = cadena
      .then(() => entorno.invocar<null>('vquira_cache_guardar', { userId: destino, value: texto }))
      .then(
        () => undefined,
        () => undefined,
      );
  }

  async function deleteOwnerCaches(owner: string): Promise<void> {
    if (!entorno.enHost()) return;
    const ids = new Set([owner, ...alcancesDe(owner)]);
    await Promise.all([...ids].map((id) => borrar(id).catch(() => undefined)));
    quitarLocal(PREFIJO_ALCANCES + owner);
    if (leerLocal(CLAVE_DUENO) === owner) quitarLocal(CLAVE_DUENO);
  }

  function cambiar(parcial: Partial<CacheSnapshot>): void {
    const s = { ...snapshot, ...parcial };
    snapshot = { threads: s.threads, messages: s.messages, queue: s.queue, rejected: s.rejected };
    persistCache();
  }

  async function abrir(g: number, userId: string, s: string): Promise<CacheSnapshot> {
    await cadena;
    if (g !== generacion) return snapshot;
    const anterior = dueno || leerLocal(CLAVE_DUENO);
    if (anterior && anterior !== userId) await deleteOwnerCaches(anterior);
    if (g !== generacion) return snapshot;

    dueno = userId;
    alcance = s;
    snapshot = snapshotVacio();
    leyendo = false;
    const alcances = alcancesDe(userId);
    if (!alcances.includes(s)) alcances.push(s);
    escribirLocal(PREFIJO_ALCANCES + userId, JSON.stringify(alcances));
    escribirLocal(CLAVE_DUENO, userId);
    if (!entorno.enHost()) return snapshot;

    leyendo = true;
    try {
      let texto = await leer(s);
      let sinAlcance = false;
      if (!texto && s !== userId) {
        texto = await leer(userId);
        sinAlcance = !!texto;
      }
      if (g !== generacion) return snapshot;
      // Changes made while the file was read (a text queued meanwhile) are laid over the stored state
      // and written once it is known, so neither overwrites the other.
      const cambios = snapshot;
      if (texto) snapshot = fusionarSnapshots(leerSnapshot(texto), cambios);
      leyendo = false;
      if (!vacio(cambios)) persistCache();
      if (sinAlcance) {
        // Move an old unscoped file under the scope; drop it only once the scoped copy reads back.
        persistCache();
        await cadena;
        if (g === generacion && (await leer(s))) await borrar(userId);
      }
    } catch {
      /* the store works from what it has */
    } finally {
      if (g === generacion) leyendo = false;
    }
    return snapshot;
  }

  return {
    openCache(userId, institutionId) {
      const s = idAlcance(userId, institutionId);
      // The scope already held is not read again: a fresh start would drop the queue and the rejected list.
      if (abierta && abierta.userId === userId && abierta.alcance === s) {
        return abierta.lista.then(() => cadena).then(() => snapshot);
      }
      const apertura = { userId, alcance: s, lista: abrir(++generacion, userId, s) };
      abierta = apertura;
      apertura.lista.catch(() => {
        if (abierta === apertura) abierta = null;
      });
      return apertura.lista;
    },

    cacheSnapshot: () => snapshot,

    setCachedThreads(threads, memberIds = threads.map((t) => t.id)) {
      const miembros = new Set(memberIds);
      const messages = Object.fromEntries(
        Object.entries(snapshot.messages).filter(([id]) => miembros.has(id)),
      );
      cambiar({
        threads,
        messages,
        queue: snapshot.queue.filter((e) => miembros.has(e.threadId)),
        rejected: snapshot.rejected.filter((e) => miembros.has(e.threadId)),
      });
    },

    setCachedMessages(threadId, messages) {
      cambiar({ messages: { ...snapshot.messages, [threadId]: mensajesParaCache(messages) } });
    },

    addToOutbox(entry) {
      const ya = snapshot.queue.some((e) => e.id === entry.id);
      cambiar({ queue: ya ? snapshot.queue : [...snapshot.queue, entradaParaCache(entry)] });
    },

    removeFromOutbox(id) {
      cambiar({ queue: snapshot.queue.filter((e) => e.id !== id) });
    },

    addRejected(entry) {
      const ya = snapshot.rejected.some((e) => e.id === entry.id);
      const restantes = (snapshot.messages[entry.threadId] ?? []).filter((m) => m.id !== entry.id);
      cambiar({
        rejected: ya ? snapshot.rejected : [...snapshot.rejected, entradaParaCache(entry)],
        messages: { ...snapshot.messages, [entry.threadId]: restantes },
      });
    },

    removeRejected(id) {
      cambiar({ rejected: snapshot.rejected.filter((e) => e.id !== id) });
    },

    async closeCache() {
      ++generacion;
      abierta = null;
      leyendo = false;
      const owner = dueno || leerLocal(CLAVE_DUENO);
      alcance = '';
      dueno = '';
      snapshot = snapshotVacio();
      await cadena;
      if (owner) await deleteOwnerCaches(owner);
    },
  };
}

const tienda = crearCacheStore({
  enHost: () => typeof window !== 'undefined' && enHost(),
  invocar: (cmd, args) => invocar(cmd, args),
  local: () => window.localStorage,
});

export const {
  openCache,
  cacheSnapshot,
  setCachedThreads,
  setCachedMessages,
  addToOutbox,
  removeFromOutbox,
  addRejected,
  removeRejected,
  closeCache,
} = tienda;
