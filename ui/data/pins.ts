/** Pinned messages of a conversation, as the pinned bar lists them. */
import { backendClient } from './client';
import { unwrap } from './errors';

/** A pin: the message's id and its content ("" when the message is gone). */
export interface Pin {
  message_id: string;
  content: string;
}

/** The conversation's pins in the order of the pin rows, each with its message's content. */
export async function listPins(threadId: string): Promise<Pin[]> {
  const rows =
    (unwrap(
      await backendClient().from('chat_pinned_messages').select('message_id').eq('thread_id', threadId),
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
