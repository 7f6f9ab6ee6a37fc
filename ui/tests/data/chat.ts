// The message modules loaded on one signed-in data layer, a shell that records what the routines set,
// and the gateway's test-mode faults.
import WebSocket from 'ws';
import { afterEach, beforeAll, vi } from 'vitest';
import type { FollowShell } from '../../data/following';
import type { ChatMessage, MessageFilter, OutboxEntry, ReactionRow } from '../../data/messages';
import { signedInAs, sql } from './fixtures';
import { controlPrueba } from '../controlPrueba';

/** A second device: its own session storage, so two people can be signed in side by side. */
function ownSessionStorage() {
  vi.doMock('../../device/sesion', async (original) => {
    const real = await original<typeof import('../../device/sesion')>();
    const items = new Map<string, string>();
    const local = {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
    } as Storage;
    const env = {
      enHost: () => false,
      invocar: () => Promise.reject(new Error('no host')),
      local: () => local,
    };
    return { ...real, almacenSesion: real.crearAlmacenSesion(env) };
  });
}

/** The message modules on a fresh data layer signed in as `email`; `otherDevice` for a second person. */
export async function chatAs(email: string, otherDevice = false) {
  if (otherDevice) ownSessionStorage();
  else vi.doUnmock('../../device/sesion');
  const layer = await signedInAs(email);
  return {
    ...layer,
    messages: await import('../../data/messages'),
    sending: await import('../../data/sending'),
    outbox: await import('../../data/outbox'),
    reactions: await import('../../data/reactions'),
    realtime: await import('../../data/realtime'),
    conversation: await import('../../data/conversation'),
    following: await import('../../data/following'),
    cacheStore: await import('../../device/cache'),
  };
}
export type Chat = Awaited<ReturnType<typeof chatAs>>;

/** What the shell holds, as plain values the tests read. */
export interface ShellState {
  messages: ChatMessage[];
  filtered: ChatMessage[];
  filter: MessageFilter;
  memberIds: Set<string>;
  receipts: Map<string, string>;
  reactions: ReactionRow[];
  unread: Map<string, number>;
  rejected: OutboxEntry[];
  offline: boolean;
  notices: string[];
  listReloads: number;
  composer: string;
  reply: ChatMessage | null;
  draftId: string | null;
  drafts: Map<string, string>;
  whatsApp: boolean;
  hasMore: boolean | null;
  revealed: string[];
  typing: string | null;
  /** Every name a typing event showed, in order. */
  typed: string[];
}

export function recordingShell(chat: Chat) {
  const state: ShellState = {
    messages: [],
    filtered: [],
    filter: 'all',
    memberIds: new Set(),
    receipts: new Map(),
    reactions: [],
    unread: new Map(),
    rejected: [],
    offline: false,
    notices: [],
    listReloads: 0,
    composer: '',
    reply: null,
    draftId: null,
    drafts: new Map(),
    whatsApp: false,
    hasMore: null,
    revealed: [],
    typing: null,
    typed: [],
  };
  let profile: typeof chat.profile | null = chat.profile;
  const shell: FollowShell &
    Parameters<typeof chat.conversation.sendDraft>[0] &
    Parameters<typeof chat.conversation.runOutboxFlush>[0] &
    Parameters<typeof chat.conversation.loadOlder>[0] &
    Parameters<typeof chat.following.followSession>[0] = {
    profile: () => profile,
    serie: new chat.conversation.SerieApertura(),
    cache: chat.cacheStore,
    messages: () => state.messages,
    updateMessages: (f) => void (state.messages = f(state.messages)),
    setMemberIds: (ids) => void (state.memberIds = ids),
    setReadReceipts: (r) => void (state.receipts = r),
    setReactions: (rows) => void (state.reactions = rows),
    setUnreadCount: (id, n) => void state.unread.set(id, n),
    setRejected: (e) => void (state.rejected = e),
    setOffline: (o) => void (state.offline = o),
    notify: (n) => void state.notices.push(n),
    reloadConversationList: async () => void state.listReloads++,
    composerText: () => state.composer,
    replyTarget: () => state.reply,
    whatsAppToggle: () => state.whatsApp,
    draftMessageId: () => state.draftId,
    setDraftMessageId: (id) => void (state.draftId = id),
    clearDraft: (id) => void state.drafts.delete(id),
    resetComposer: () => {
      state.composer = '';
      state.reply = null;
      state.whatsApp = false;
    },
    setWhatsAppToggle: (on) => void (state.whatsApp = on),
    sendingDraft: { current: false },
    flushing: { current: false },
    filter: () => state.filter,
    setFilter: (f) => void (state.filter = f),
    filteredMessages: () => state.filtered,
    updateFilteredMessages: (f) => void (state.filtered = f(state.filtered)),
    setHasMore: (m) => void (state.hasMore = m),
    revealMessage: (id) => void state.revealed.push(id),
    setTyping: (name) => {
      state.typing = name;
      if (name) state.typed.push(name);
    },
    closeConversation: () => shell.serie.abrir(null),
  };
  /** Types into the composer: any edit drops the draft's message id, as the composer does. */
  const type = (text: string) => {
    state.composer = text;
    state.draftId = null;
  };
  const signOut = () => void (profile = null);
  return { shell, state, type, signOut };
}

export interface FaultRule {
  path: string;
  method?: string;
  count: number;
  action: 'status' | 'delay' | 'drop';
  status?: number;
  delay_ms?: number;
  probability?: number;
}

/** Arms a fault of the gateway's test mode (the real server answers, or fails to, as told). */
export async function injectFault(rule: FaultRule): Promise<void> {
  const r = await testControl('POST', 'faults', rule);
  if (r.status !== 201) throw new Error(`fault not armed: ${r.status}`);
}

export async function clearFaults(): Promise<void> {
  await testControl('DELETE', 'faults');
}

export async function until<T>(probe: () => T | Promise<T>, ok: (v: T) => boolean, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (ok(v) || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Puts `n` messages into a conversation behind the page's back, one second apart from `start`. */
export function seedMessages(threadId: string, senderId: string, n: number, start = '2020-01-01T00:00:00Z') {
  sql(
    `insert into chat_messages (thread_id, sender_id, sender_name, content, created_at)
     select '${threadId}', '${senderId}', 'Seed', 'seed ' || i, '${start}'::timestamptz + i * interval '1 second'
     from generate_series(1, ${n}) i`,
  );
}

/** A new group of company A with the given members, so each test starts from an empty conversation. */
export function freshGroup(memberIds: string[], name = 'prueba'): string {
  const id = crypto.randomUUID();
  sql(
    `insert into chat_threads (id, institution_id, context_type, name)
       values ('${id}', '0a000000-0000-4000-8000-000000000001', 'project', '${name}');
     insert into chat_thread_members (thread_id, user_id)
       select '${id}', unnest(array[${memberIds.map((m) => `'${m}'::uuid`).join(',')}]);`,
  );
  return id;
}

export const testControl = controlPrueba;

/** The push requests the platform API recorded, for one message. */
export async function pushesFor(messageId: string): Promise<unknown[]> {
  const all = (await (await testControl('GET', 'pushes')).json()) as { body: { message_id?: string } }[];
  return all.filter((p) => p.body.message_id === messageId);
}

/** Records the method, address and time of every request the page makes while still sending it. */
export function recordCalls() {
  const seen: { url: string; method: string; at: number }[] = [];
  const realFetch = globalThis.fetch;
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const method = (init?.method ?? (input instanceof Request ? input.method : 'GET')).toUpperCase();
    seen.push({ url: decodeURIComponent(url), method, at: performance.now() });
    return realFetch(input, init);
  });
  return { seen, restore: () => spy.mockRestore() };
}

/**
 * For files in Node's own environment that follow conversations live: the page gets its WebSocket from the
 * ws package (Node 20 has none), and after each test the follow-ups it started are stopped and its faults,
 * env stubs and spies undone. Returns the list the tests push their stops onto.
 */
export function seguimientoEnNode(): (() => void)[] {
  const stops: (() => void)[] = [];
  beforeAll(() => {
    globalThis.WebSocket ??= WebSocket as unknown as typeof globalThis.WebSocket;
  });
  afterEach(async () => {
    stops.splice(0).forEach((stop) => stop());
    await clearFaults();
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
  });
  return stops;
}
