/** Pinned messages of a conversation, as the pinned bar lists them. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { ChatMessage } from './messages';
import type { SessionProfile } from './types';

/** A pin: the message's id and its content ("" when the message is gone). */
export interface Pin {
  message_id: string;
  content: string;
}

/**
 * The conversation's pins in the order they were made, each with its message's content. The order is
 * asked for: without it the rows come in whatever order the database reads them, which changes with
 * the table's size.
 */
export async function listPins(threadId: string): Promise<Pin[]> {
  const rows =
    (unwrap(
      await backendClient()
        .from('chat_pinned_messages')
        .select('message_id')
        .eq('thread_id', threadId)
        .order('created_at', { ascending: true })
        .order('message_id', { ascending: true }),
    ) as { message_id: string }[] | null) ?? [];
  if (rows.length === 0) return [];
  const messages =
    (unwrap(
      await backendClient()
        .from('chat_messages')
        .select('id,content')
        .in(
          'id',
          rows.map((r) => r.message_id),
        ),
    ) as { id: string; content: string | null }[] | null) ?? [];
  const content = new Map(messages.map((m) => [m.id, m.content ?? '']));
  return rows.map((r) => ({ message_id: r.message_id, content: content.get(r.message_id) ?? '' }));
}

export const MAX_PINS = 3;

/** Pins a message of its conversation; already pinned is done, and a fourth pin is "limit". */
export async function pinMessage(
  profile: SessionProfile,
  message: Pick<ChatMessage, 'id' | 'thread_id'>,
): Promise<void> {
  if (message.id.startsWith('synthetic_task_')) throw new Error('permission');
  const pins = await listPins(message.thread_id);
  if (pins.some((p) => p.message_id === message.id)) return;
  if (pins.length >= MAX_PINS) throw new Error('limit');
  unwrap(
    await backendClient()
      .from('chat_pinned_messages')
      .insert({ thread_id: message.thread_id, message_id: message.id, pinned_by: profile.userId }),
  );
}

export async function unpinMessage(message: Pick<ChatMessage, 'id' | 'thread_id'>): Promise<void> {
  unwrap(
    await backendClient()
      .from('chat_pinned_messages')
      .delete()
      .eq('thread_id', message.thread_id)
      .eq('message_id', message.id),
  );
}
