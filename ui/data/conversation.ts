/**
 * The open conversation's routines, run by the shell with its own state: opening and reloading it,
 * sending the draft, flushing the outbox, older pages and jumping to a message. The shell lends its
 * live state through small getters and setters, so results are applied to what is current, not to
 * what was current when the work began.
 */
import type { CacheSnapshot } from '../device/cache';
import { questionOf } from './assistant';
import { reconcileLoaded } from './adjuntos';
import { isNetworkError } from './errors';
import { identityGuard } from './identity';
import { listMembers } from './members';
import {
  PAGE_SIZE,
  hasOlderMessages,
  loadLatestMessages,
  loadMessagePage,
  type ChatMessage,
  type MessageFilter,
  type OutboxEntry,
  type ReactionRow,
} from './messages';
import { flushOutbox } from './outbox';
import { loadReactions } from './reactions';
import { loadReadReceipts, markRead } from './readState';
import { isChatCommand, sendTextMessage } from './sending';
import type { SessionProfile } from './types';

/**
 * The open conversation and a serial number. Every load takes a check with `pedido`; a later load or a
 * change of conversation makes the earlier check false, so stale results are dropped silently.
 */
export class SerieApertura {
  serial = 0;
  activo: string | null = null;
  /** Moves only when a conversation is opened: paging keeps going across reloads of the same one. */
  private aperturas = 0;

  abrir(threadId: string | null): void {
    this.activo = threadId;
    this.serial++;
    this.aperturas++;
  }

  pedido(threadId: string): () => boolean {
    const serial = ++this.serial;
    return () => this.activo === threadId && this.serial === serial;
  }

  /** True while this opening of the conversation lasts, whatever loads ran meanwhile. */
  mismaApertura(threadId: string): () => boolean {
    const apertura = this.aperturas;
    return () => this.activo === threadId && this.aperturas === apertura;
  }
}

/** Texts the routines ask the shell to show (the shell finds each in its language tables). */
export type Notice =
  | 'partialLoad'
  | 'errorUnexpected'
  | 'send_rejected'
  | 'unknown_command'
  | 'command_failed'
  | 'loadOlderFailed'
  | 'messageNotFound';

/** The part of the interface cache store the routines use. */
export interface MessageCache {
  cacheSnapshot(): CacheSnapshot;
  setCachedMessages(threadId: string, messages: readonly ChatMessage[]): void;
  addToOutbox(entry: OutboxEntry): void;
  removeFromOutbox(id: string): void;
  addRejected(entry: OutboxEntry): void;
}

/** A load owned by another module (tasks, pins): runs beside the others and may fail on its own. */
export interface SideLoad {
  /** Loads and returns how to install the result. */
  load(threadId: string): Promise<() => void>;
  /** Installs the empty state after a failure. */
  clear(): void;
}

/** What other modules add to these routines once they exist; an absent member is simply not called. */
export interface ConversationExtensions {
  sideLoads?: SideLoad[];
  /** Puts a "/ask " draft's question to the assistant; the local message that shows the answer. */
  askAssistant?(profile: SessionProfile, threadId: string, question: string): Promise<ChatMessage>;
  /** Runs a chat command; false when no such command exists. */
  runChatCommand?(profile: SessionProfile, threadId: string, text: string): Promise<boolean>;
  notifyMentions?(profile: SessionProfile, message: ChatMessage): Promise<void>;
  /** Hands a sent text to the conversation's WhatsApp group (it checks the link itself). */
  sendToWhatsApp?(profile: SessionProfile, message: ChatMessage): Promise<void>;
}

export interface ConversationShell {
  /** The signed-in profile as it is now (read again after every wait). */
  profile(): SessionProfile | null;
  serie: SerieApertura;
  cache: MessageCache;
  extensions?: ConversationExtensions;
  /** The open conversation's "all" list as it is now. */
  messages(): ChatMessage[];
  updateMessages(update: (current: ChatMessage[]) => ChatMessage[]): void;
  setMemberIds(ids: Set<string>): void;
  setReadReceipts(receipts: Map<string, string>): void;
  setReactions(rows: ReactionRow[]): void;
  setUnreadCount(threadId: string, count: number): void;
  setRejected(entries: OutboxEntry[]): void;
  setOffline(offline: boolean): void;
  notify(notice: Notice): void;
  reloadConversationList(): Promise<void>;
}

/** Sending the draft may hand it to the outbox and start a flush, so it needs the flush's flag too. */
export interface DraftShell extends OutboxShell {
  composerText(): string;
  replyTarget(): ChatMessage | null;
  whatsAppToggle(): boolean;
  /** Made at the first attempt of a text, reused by every retry; the shell drops it on any edit. */
  draftMessageId(): string | null;
  setDraftMessageId(id: string | null): void;
  /** Empties the stored draft of a conversation. */
  clearDraft(threadId: string): void;
  /** Empties the composer and closes the reply and the WhatsApp toggle of the open conversation. */
  resetComposer(): void;
  setWhatsAppToggle(on: boolean): void;
  sendingDraft: { current: boolean };
}

export interface OutboxShell extends ConversationShell {
  flushing: { current: boolean };
}

export interface PagingShell extends ConversationShell {
  filter(): MessageFilter;
  setFilter(filter: MessageFilter): void;
  /** The shown page set of a filter other than "all". */
  filteredMessages(): ChatMessage[];
  updateFilteredMessages(update: (current: ChatMessage[]) => ChatMessage[]): void;
  setHasMore(more: boolean): void;
  revealMessage(id: string): void;
}

type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };
const settle = <T>(p: Promise<T>): Promise<Settled<T>> =>
  p.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error }),
  );

/** Strictly before in the conversation's order (time, then id). */
export function isBefore(
  a: Pick<ChatMessage, 'created_at' | 'id'>,
  b: Pick<ChatMessage, 'created_at' | 'id'>,
) {
  const ta = Date.parse(a.created_at);
  const tb = Date.parse(b.created_at);
  return ta < tb || (ta === tb && a.id < b.id);
}

const cursorOf = (m: ChatMessage) => ({ created_at: m.created_at, id: m.id });

/**
 * The list after a reload: what was on screen before the new page stays (earlier pages), then the
 * page, then local copies of texts still waiting in the outbox.
 */
export function mergeReloaded(
  current: readonly ChatMessage[],
  page: readonly ChatMessage[],
  threadId: string,
  queuedIds: ReadonlySet<string>,
): ChatMessage[] {
  const inPage = new Set(page.map((m) => m.id));
  const first = page[0];
  const older = first
    ? current.filter((m) => m.thread_id === threadId && !inPage.has(m.id) && isBefore(m, first))
    : [];
  const pending = current.filter(
    (m) => m.thread_id === threadId && m.metadata?.pending && queuedIds.has(m.id) && !inPage.has(m.id),
  );
  return [...older.filter((m) => !m.metadata?.pending), ...page, ...pending];
}

/**
 * `next` with every message that equals the one of the same id in `previous` replaced by that one, so
 * that rows drawn from the known messages are not drawn again when the fetch brings the same.
 */
export function keepUnchanged(previous: readonly ChatMessage[], next: ChatMessage[]): ChatMessage[] {
  const byId = new Map(previous.map((m) => [m.id, m]));
  return next.map((m) => {
    const before = byId.get(m.id);
    return before && JSON.stringify(before) === JSON.stringify(m) ? before : m;
  });
}

/** Loads the conversation with everything shown beside its messages; `markAsRead` when the user opened it. */
export async function openConversation(
  shell: ConversationShell,
  thread: { id: string },
  markAsRead: boolean,
): Promise<void> {
  const profile = shell.profile();
  if (!profile) return;
  const threadId = thread.id;
  const guard = identityGuard(shell.profile, profile);
  const check = shell.serie.pedido(threadId);
  const opening = shell.serie.mismaApertura(threadId);
  const ext = shell.extensions ?? {};
  const sides = ext.sideLoads ?? [];
  // The rows kept from the last visit show at once, while the loads below bring them up to date.
  const known = shell.cache.cacheSnapshot().messages[threadId] as ChatMessage[] | undefined;
  if (known && known.length > 0) shell.updateMessages((shown) => (shown.length === 0 ? known : shown));
  const [messages, receipts, reactions, members, ...sideResults] = await Promise.all([
    settle(loadLatestMessages(threadId)),
    settle(loadReadReceipts(threadId, profile.userId)),
    settle(loadReactions(threadId)),
    settle(listMembers(threadId)),
    ...sides.map((s) => settle(s.load(threadId))),
  ]);
  const current = () => check() && guard.stillCurrent();
  const markOpened = async () => {
    try {
      await markRead(threadId, profile.userId);
      if (guard.stillCurrent()) shell.setUnreadCount(threadId, 0);
    } catch {
      /* the conversation stays unread on the backend; the next opening marks it again */
    }
  };

  if (!messages.ok) {
    if (!current()) return;
    shell.setMemberIds(new Set());
    const cached = shell.cache.cacheSnapshot().messages[threadId] as ChatMessage[] | undefined;
    if (cached && cached.length > 0) shell.updateMessages(() => cached);
    if (isNetworkError(messages.error)) shell.setOffline(true);
    else shell.notify('errorUnexpected');
    return;
  }

  let page = messages.value;
  // Unfinished uploads are brought up to date; the user's own stale ones are removed.
  if (page.some((m) => m.metadata?.uploading)) page = await reconcileLoaded(page, profile.userId);
  const partial = !receipts.ok || !reactions.ok || !members.ok || sideResults.some((r) => !r.ok);
  if (partial && check()) shell.notify('partialLoad');
  if (!current()) {
    // A later load of the same opening (a change, its channel joining) shows the rows instead; the
    // opening's read mark is still this one's to make.
    if (markAsRead && opening() && guard.stillCurrent()) await markOpened();
    return;
  }

  shell.setMemberIds(new Set(members.ok ? members.value.map((m) => m.user_id) : []));
  sideResults.forEach((r, i) => (r.ok ? r.value() : sides[i]?.clear()));
  shell.setReadReceipts(receipts.ok ? receipts.value : new Map());
  shell.setReactions(reactions.ok ? reactions.value : []);
  const queued = new Set(shell.cache.cacheSnapshot().queue.map((e) => e.id));
  const merged = keepUnchanged(shell.messages(), mergeReloaded(shell.messages(), page, threadId, queued));
  shell.updateMessages(() => merged);
  shell.cache.setCachedMessages(
    threadId,
    merged.filter((m) => !m.metadata?.pending),
  );

  if (markAsRead) await markOpened();
}

/** Sends the composer's text of the open conversation; a second submit while one runs is ignored. */
export async function sendDraft(shell: DraftShell): Promise<void> {
  if (shell.sendingDraft.current) return;
  const profile = shell.profile();
  const threadId = shell.serie.activo;
  const text = shell.composerText();
  if (!profile || !threadId || !text.trim()) return;
  const reply = shell.replyTarget();
  const replyTo = reply && reply.thread_id === threadId ? reply : null;
  const whatsApp = shell.whatsAppToggle();
  const guard = identityGuard(shell.profile, profile);
  const ext = shell.extensions ?? {};
  const stillOpen = () => shell.serie.activo === threadId;
  const finish = () => {
    shell.clearDraft(threadId);
    if (stillOpen()) {
      shell.resetComposer();
      shell.setDraftMessageId(null);
    }
  };

  shell.sendingDraft.current = true;
  try {
    if (isChatCommand(text)) {
      const question = questionOf(text);
      try {
        if (question !== null && ext.askAssistant) {
          const answer = await ext.askAssistant(profile, threadId, question);
          // Shown to the asker only: never stored, and gone when the conversation is read again.
          if (guard.stillCurrent() && stillOpen()) shell.updateMessages((list) => [...list, answer]);
        } else if (!ext.runChatCommand || !(await ext.runChatCommand(profile, threadId, text))) {
          shell.notify('unknown_command');
          return;
        }
        if (guard.stillCurrent()) finish();
      } catch {
        if (guard.stillCurrent()) shell.notify('command_failed');
      }
      return;
    }

    const id = shell.draftMessageId() ?? crypto.randomUUID();
    shell.setDraftMessageId(id);
    /** Into the outbox, with a pending copy at the end of the open list. */
    const queue = () => {
      shell.cache.addToOutbox({ id, threadId, content: text, ...(replyTo ? { reply: replyTo } : {}) });
      shell.setWhatsAppToggle(false);
      const copy: ChatMessage = {
        id,
        thread_id: threadId,
        sender_id: profile.userId,
        sender_name: profile.displayName,
        message_type: 'text',
        content: text,
        metadata: { pending: true },
        created_at: new Date().toISOString(),
      };
      if (stillOpen()) shell.updateMessages((list) => [...list.filter((m) => m.id !== id), copy]);
      finish();
    };
    // Older texts of this conversation still wait in the outbox: this one goes behind them, or it
    // would be stored before them. The flush starts now rather than at its next tick.
    if (shell.cache.cacheSnapshot().queue.some((e) => e.threadId === threadId)) {
      queue();
      void runOutboxFlush(shell);
      return;
    }
    try {
      const stored = await sendTextMessage(profile, threadId, text, replyTo, id);
      if (!guard.stillCurrent()) return;
      if (stillOpen()) {
        shell.updateMessages((list) => (list.some((m) => m.id === stored.id) ? list : [...list, stored]));
      }
      ext.notifyMentions?.(profile, stored).catch(() => undefined);
      finish();
      void shell.reloadConversationList();
      if (whatsApp) ext.sendToWhatsApp?.(profile, stored).catch(() => undefined);
    } catch (error) {
      if (!guard.stillCurrent()) return;
      if (!isNetworkError(error)) {
        shell.notify('errorUnexpected');
        return;
      }
      queue();
      shell.setOffline(true);
    }
  } finally {
    shell.sendingDraft.current = false;
  }
}

/**
 * Sends the queued texts in order, as the profile they were queued for; skipped while one runs. Texts
 * queued while it runs are sent by it too: once it has gone through the queue it takes it again, until
 * nothing is left or a send fails.
 */
export async function runOutboxFlush(shell: OutboxShell): Promise<void> {
  const profile = shell.profile();
  if (!profile || shell.flushing.current) return;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
  const guard = identityGuard(shell.profile, profile);
  const queued = () => shell.cache.cacheSnapshot().queue as OutboxEntry[];
  shell.flushing.current = true;
  try {
    let complete: boolean;
    do {
      complete = await flushPass(shell, profile, guard, queued());
      if (!guard.stillCurrent()) return;
      shell.setOffline(!complete);
      if (complete) await shell.reloadConversationList();
      // Looked at last, with nothing awaited before the flag goes down: a text queued after this look
      // finds the flag down and starts a flush of its own.
    } while (complete && guard.stillCurrent() && queued().length > 0);
  } finally {
    shell.flushing.current = false;
  }
}

/** One pass over the queue as it was when the pass began. */
function flushPass(
  shell: OutboxShell,
  profile: SessionProfile,
  guard: ReturnType<typeof identityGuard>,
  queue: OutboxEntry[],
): Promise<boolean> {
  return flushOutbox(
    queue,
    (e) => {
      // Another person or company took over: their cache holds other entries; stop here.
      if (!guard.stillCurrent()) return Promise.reject(new Error('session'));
      return sendTextMessage(profile, e.threadId, e.content, e.reply ?? null, e.id);
    },
    (e) => {
      if (guard.stillCurrent()) shell.cache.removeFromOutbox(e.id);
    },
    (e) => {
      if (!guard.stillCurrent()) return;
      shell.cache.addRejected(e);
      shell.setRejected(shell.cache.cacheSnapshot().rejected as OutboxEntry[]);
      shell.updateMessages((list) => list.filter((m) => m.id !== e.id));
      shell.notify('send_rejected');
    },
  );
}

export const OUTBOX_INTERVAL_MS = 15_000;

/** Flushes now, on every "online" event of the window and every 15 s; returns the stop. */
export function startOutboxFlush(shell: OutboxShell): () => void {
  const run = () => void runOutboxFlush(shell);
  run();
  window.addEventListener('online', run);
  const timer = setInterval(run, OUTBOX_INTERVAL_MS);
  return () => {
    window.removeEventListener('online', run);
    clearInterval(timer);
  };
}

/** Prepends the next older page of what is shown: the chosen filter's pages, or the "all" list. */
export async function loadOlder(shell: PagingShell): Promise<void> {
  const profile = shell.profile();
  const threadId = shell.serie.activo;
  if (!profile || !threadId) return;
  const guard = identityGuard(shell.profile, profile);
  const open = shell.serie.mismaApertura(threadId);
  const filter = shell.filter();
  const shown = filter === 'all' ? shell.messages() : shell.filteredMessages();
  const oldest = shown.find((m) => !m.metadata?.pending);
  const current = () => open() && guard.stillCurrent() && shell.filter() === filter;
  try {
    if (filter === 'all') {
      // A first page shorter than a full one is the whole conversation.
      if (shown.length < PAGE_SIZE || !oldest || !(await hasOlderMessages(threadId, cursorOf(oldest)))) {
        if (current()) shell.setHasMore(false);
        return;
      }
    }
    const page = await loadMessagePage(threadId, filter, oldest ? cursorOf(oldest) : null);
    if (!current()) return;
    const prepend = (list: ChatMessage[]) => {
      const ids = new Set(list.map((m) => m.id));
      return [...page.mensajes.filter((m) => !ids.has(m.id)), ...list];
    };
    if (filter === 'all') shell.updateMessages(prepend);
    else shell.updateFilteredMessages(prepend);
    shell.setHasMore(page.hayMas);
  } catch {
    if (current()) shell.notify('loadOlderFailed');
  }
}

/** Shows the first page of a filter; "all" is the conversation's own list. */
export async function showFilter(shell: PagingShell, filter: MessageFilter): Promise<void> {
  const threadId = shell.serie.activo;
  shell.setFilter(filter);
  if (!threadId || filter === 'all') return;
  const open = shell.serie.mismaApertura(threadId);
  const current = () => open() && shell.filter() === filter;
  try {
    const page = await loadMessagePage(threadId, filter);
    if (!current()) return;
    shell.updateFilteredMessages(() => page.mensajes);
    shell.setHasMore(page.hayMas);
  } catch {
    if (!current()) return;
    shell.updateFilteredMessages(() => []);
    shell.notify('loadOlderFailed');
  }
}

export const JUMP_PAGE_LIMIT = 40;

/** Loads older pages until the message is on screen (at most 40), then shows it. */
export async function jumpToMessage(shell: PagingShell, messageId: string): Promise<void> {
  const threadId = shell.serie.activo;
  if (!threadId) return;
  const open = shell.serie.mismaApertura(threadId);
  if (shell.filter() !== 'all') shell.setFilter('all');
  const onScreen = () => shell.messages().some((m) => m.id === messageId);
  try {
    for (let pages = 0; pages < JUMP_PAGE_LIMIT && !onScreen(); pages++) {
      const oldest = shell.messages().find((m) => !m.metadata?.pending);
      if (!oldest) break;
      const page = await loadMessagePage(threadId, 'all', cursorOf(oldest));
      if (!open()) return;
      shell.updateMessages((list) => {
        const ids = new Set(list.map((m) => m.id));
        return [...page.mensajes.filter((m) => !ids.has(m.id)), ...list];
      });
      shell.setHasMore(page.hayMas);
      if (!page.hayMas) break;
    }
  } catch {
    if (open()) shell.notify('loadOlderFailed');
    return;
  }
  if (!open()) return;
  if (onScreen()) shell.revealMessage(messageId);
  else shell.notify('messageNotFound');
}
