/**
 * The realtime channels the interface follows. Each event only says "reload": the callers re-read
 * through the normal loads, whose tokens and identity guard decide whether the result is still wanted.
 * Every watch returns its unsubscribe.
 */
import type { RealtimeChannel, RealtimePostgresChangesPayload } from '@supabase/supabase-js';
import { backendClient } from './client';
import type { ChatMessage } from './messages';
import { forgetReactionIds, reactionIdsOf } from './reactions';
import type { SessionProfile } from './types';

export type Unsubscribe = () => void;
type Row = Record<string, unknown>;
type Change = RealtimePostgresChangesPayload<Row>;

export const USER_EVENT_TYPES = [
  'te_sacaron',
  'chat_borrado',
  'chat_archivado',
  'chat_reactivado',
  'miembro_sacado',
] as const;
export type UserEventType = (typeof USER_EVENT_TYPES)[number];

export interface UserEvent {
  tipo: UserEventType;
  thread_id: string;
  [key: string]: unknown;
}

/** The user-channel payloads the shell acts on; anything else is ignored. */
export function asUserEvent(payload: unknown): UserEvent | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Row;
  const known = (USER_EVENT_TYPES as readonly unknown[]).includes(p.tipo);
  return known && typeof p.thread_id === 'string' ? (p as UserEvent) : null;
}

/** Kinds of user event after which the open conversation, when it is the event's, must close. */
export function closesConversation(event: UserEvent): boolean {
  return event.tipo === 'te_sacaron' || event.tipo === 'chat_borrado' || event.tipo === 'chat_archivado';
}

/**
 * Changes made while a channel is not joined (before its first join, while the socket is down) are
 * not delivered to it: `onJoined` runs on every join so that the follower can load what it missed.
 */
function tableFeed(
  name: string,
  feeds: { table: string; filter?: string; event?: '*' | 'INSERT'; on: (change: Change) => void }[],
  onJoined?: () => void,
): Unsubscribe {
  const client = backendClient();
  let channel: RealtimeChannel = client.channel(name);
  for (const feed of feeds) {
    channel = channel.on(
      'postgres_changes',
      {
        event: feed.event ?? '*',
        schema: 'public',
        table: feed.table,
        ...(feed.filter ? { filter: feed.filter } : {}),
      },
      feed.on,
    );
  }
  channel.subscribe((status) => {
    if (status === 'SUBSCRIBED') onJoined?.();
  });
  return () => void client.removeChannel(channel);
}

/** Changes of the person's conversations; `onChange` also runs on every join of the channel. */
export function watchConversationList(userId: string, onChange: () => void): Unsubscribe {
  return tableFeed(
    `vquira_lista_${userId}`,
    [
      { table: 'chat_threads', on: () => onChange() },
      { table: 'chat_thread_members', on: () => onChange() },
    ],
    onChange,
  );
}

/**
 * The user's private channel. Its authorisation needs the session, read asynchronously; an unsubscribe
 * that comes first leaves nothing opened.
 */
export function watchUserEvents(userId: string, onEvent: (event: UserEvent) => void): Unsubscribe {
  const client = backendClient();
  let cancelled = false;
  let channel: RealtimeChannel | null = null;
  void (async () => {
    const { data } = await client.auth.getSession();
    const session = data.session;
    if (cancelled || !session) return;
    await client.realtime.setAuth(session.access_token);
    if (cancelled) return;
    channel = client
      .channel(`chat:usuario:${userId}`, { config: { private: true } })
      .on('broadcast', { event: '*' }, (message: { payload?: unknown }) => {
        const event = asUserEvent(message.payload ?? {});
        if (event) onEvent(event);
      });
    channel.subscribe();
  })().catch(() => undefined);
  return () => {
    cancelled = true;
    if (channel) void client.removeChannel(channel);
  };
}

/** Every new message the user may read, in any conversation (the backend filters by access). */
export function watchArrivals(onMessage: (message: ChatMessage) => void): Unsubscribe {
  return tableFeed('vquira_llegadas', [
    { table: 'chat_messages', event: 'INSERT', on: (c) => onMessage(c.new as unknown as ChatMessage) },
  ]);
}

/** Message and read-mark changes of a conversation; `onJoined` runs on every join of the channel. */
export function watchConversation(
  threadId: string,
  onMessages: () => void,
  onReadState: () => void,
  onJoined?: () => void,
): Unsubscribe {
  const filter = `thread_id=eq.${threadId}`;
  return tableFeed(
    `vquira_chat_${threadId}`,
    [
      { table: 'chat_messages', filter, on: () => onMessages() },
      { table: 'chat_read_state', filter, on: () => onReadState() },
    ],
    onJoined,
  );
}

export function watchMembers(threadId: string, onChange: () => void): Unsubscribe {
  return tableFeed(`vquira_miembros_${threadId}`, [
    { table: 'chat_thread_members', filter: `thread_id=eq.${threadId}`, on: () => onChange() },
  ]);
}

/** Whether a reaction change concerns the conversation; a deletion may carry only the row's id. */
export function reactionChangeConcerns(
  threadId: string,
  change: { eventType: string; new: Row; old: Row },
  loadedIds: ReadonlySet<string>,
): boolean {
  if (change.eventType === 'DELETE') {
    const old = change.old ?? {};
    return old.thread_id === threadId || (typeof old.id === 'string' && loadedIds.has(old.id));
  }
  return (change.new ?? {}).thread_id === threadId;
}

export function watchReactions(threadId: string, onChange: () => void): Unsubscribe {
  const stop = tableFeed(`vquira_reacciones_${threadId}`, [
    {
      table: 'chat_message_reactions',
      on: (c) => {
        if (reactionChangeConcerns(threadId, c, reactionIdsOf(threadId))) onChange();
      },
    },
  ]);
  return () => {
    stop();
    forgetReactionIds(threadId);
  };
}

export const TYPING_INTERVAL_MS = 1500;

/** True at most once per interval: the first call, then only after more than `intervalMs` has passed. */
export function throttle(intervalMs: number, now: () => number = Date.now): () => boolean {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last <= intervalMs) return false;
    last = t;
    return true;
  };
}

export interface TypingChannel {
  /** Tells the others that the profile is typing; throttled to one broadcast per 1.5 s. */
  send(profile: SessionProfile): void;
  close: Unsubscribe;
}

/** The conversation's typing broadcasts; the callback gets the typer's name ("" when absent). */
export function joinTyping(
  threadId: string,
  onTyping: (name: string) => void,
  now: () => number = Date.now,
): TypingChannel {
  const client = backendClient();
  const channel = client
    .channel(`chat_typing_${threadId}`)
    .on('broadcast', { event: 'typing' }, (message: { payload?: { name?: unknown } }) => {
      const name = message.payload?.name;
      onTyping(typeof name === 'string' ? name : '');
    });
  channel.subscribe();
  const due = throttle(TYPING_INTERVAL_MS, now);
  return {
    send(profile) {
      if (!due()) return;
      void channel
        .send({
          type: 'broadcast',
          event: 'typing',
          payload: { user_id: profile.userId, name: profile.displayName },
        })
        .catch(() => undefined);
    },
    close: () => void client.removeChannel(channel),
  };
}

export function watchWhatsAppLinks(onChange: () => void): Unsubscribe {
  return tableFeed('vquira_whatsapp_links', [{ table: 'chat_whatsapp_links', on: () => onChange() }]);
}

export function watchWhatsAppPeople(linkId: string, onChange: () => void): Unsubscribe {
  return tableFeed(`vquira_whatsapp_people_${linkId}`, [
    { table: 'chat_whatsapp_people', filter: `link_id=eq.${linkId}`, on: () => onChange() },
  ]);
}
