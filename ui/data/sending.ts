/** Sending text: idempotent inserts by a client-made id, the conversation summary and the push notice. */
import { PlatformError, backendClient, platformFetch } from './client';
import type { BackendError } from './errors';
import type { ChatMessage, ReplyTo } from './messages';
import { PLATFORM_BASE } from './settings';
import type { SessionProfile } from './types';

/** A message row as written: the backend sets `created_at`. */
export type NewMessage = Omit<ChatMessage, 'id' | 'created_at'> & { id?: string };

/** The first `n` characters of a text, never cutting a character made of two UTF-16 units in half. */
export function firstChars(text: string, n: number): string {
  const chars = Array.from(text);
  return chars.length <= n ? text : chars.slice(0, n).join('');
}

/** The quote a reply carries: who and what, the text cut to 200 characters. */
export function replyQuote(message: ChatMessage): ReplyTo {
  return {
    message_id: message.id,
    sender_name: message.sender_name,
    content: firstChars(message.content ?? '', 200),
    message_type: message.message_type,
  };
}

const COMMAND = /^\s*\/(ask|celebrate|celebrar|up|nudge)(\s|$)/i;

/** A chat command is never sent as text: the composer hands it to the command runner. */
export function isChatCommand(text: string): boolean {
  return COMMAND.test(text);
}

/**
 * The result rule, keeping the HTTP status: the client puts it on the result and leaves the error body
 * without it, and the outbox tells permanent refusals from passing trouble by it.
 */
function unwrapKeepingStatus<T>(result: { data: T; error: unknown; status?: number }): T {
  const { error, status } = result;
  if (!error) return result.data;
  if (typeof error === 'object' && !('status' in error) && typeof status === 'number') {
    throw { ...(error as BackendError), status };
  }
  throw error;
}

async function storedMessage(id: string): Promise<ChatMessage | null> {
  return unwrapKeepingStatus(
    await backendClient().from('chat_messages').select('*').eq('id', id).maybeSingle(),
  ) as ChatMessage | null;
}

/**
 * Stores a message once: a row already stored under its id is returned as it is, and an insert that
 * fails because somebody stored the id meanwhile returns that row. Whatever the backend answers to a
 * repeated id, the re-read decides.
 */
export async function insertMessageOnce(row: NewMessage): Promise<ChatMessage> {
  const id = row.id ?? crypto.randomUUID();
  const before = await storedMessage(id);
  if (before) return before;
  const inserted = await backendClient()
    .from('chat_messages')
    .insert({ ...row, id })
    .select('*')
    .single();
  if (!inserted.error && inserted.data) return inserted.data as ChatMessage;
  try {
    const after = await storedMessage(id);
    if (after) return after;
  } catch {
    /* the insert's own failure is the one to report */
  }
  return unwrapKeepingStatus(inserted) as ChatMessage;
}

async function messageExists(id: string): Promise<boolean> {
  const row = unwrapKeepingStatus(
    await backendClient().from('chat_messages').select('id').eq('id', id).maybeSingle(),
  );
  return row !== null;
}

/**
 * Sends a text as the profile. A repeat of an id that is already stored returns the stored row and
 * neither touches the conversation's summary nor pushes again.
 */
export async function sendTextMessage(
  profile: SessionProfile,
  threadId: string,
  text: string,
  replyTo?: ChatMessage | null,
  id?: string | null,
): Promise<ChatMessage> {
  const content = text.trim();
  if (!content) throw new Error('empty');
  const metadata = replyTo ? { reply_to: replyQuote(replyTo) } : null;
  const repeated = id ? await messageExists(id) : false;
  const stored = await insertMessageOnce({
    id: id ?? crypto.randomUUID(),
    thread_id: threadId,
    sender_id: profile.userId,
    sender_name: profile.displayName,
    message_type: 'text',
    content,
    metadata,
  });
  if (!repeated) {
    void backendClient()
      .from('chat_threads')
      .update({
        last_message_at: stored.created_at,
        last_message: firstChars(content, 100),
        last_sender_name: profile.displayName,
      })
      .eq('id', threadId)
      .then(
        () => undefined,
        () => undefined,
      );
    void notifyNewMessage(profile, threadId, stored).catch(() => undefined);
  }
  return stored;
}

/** Asks the platform to push a notice of the message to the other members; system messages push nothing. */
export async function notifyNewMessage(
  profile: SessionProfile,
  threadId: string,
  message: ChatMessage,
): Promise<void> {
  if (message.message_type === 'system') return;
  let response: Response;
  try {
    response = await platformFetch(`${PLATFORM_BASE}/push/chat`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        thread_id: threadId,
        sender_id: profile.userId,
        sender_name: profile.displayName,
        message_preview: firstChars(message.content ?? '', 200),
        message_id: message.id,
        message_type: message.message_type,
      }),
    });
  } catch (error) {
    // Signed out meanwhile: there is nobody to push for.
    if (error instanceof Error && error.message === 'session') return;
    throw error;
  }
  if (!response.ok) throw new PlatformError(response.status);
}
