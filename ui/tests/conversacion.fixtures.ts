// Small message rows for the conversation view's tests.
import type { ChatMessage, MessageMetadata } from '../data/messages';

export const YO = 'u-yo';
export const HILO = 'h-1';

let reloj = Date.parse('2026-12-16T10:00:00Z');

/** A message; each one is a minute after the previous unless `created_at` is given. */
export function msj(campos: Partial<ChatMessage> & { id: string }, metadata?: MessageMetadata): ChatMessage {
  reloj += 60_000;
  return {
    thread_id: HILO,
    sender_id: 'u-ana',
    sender_name: 'Ana',
    message_type: 'text',
    content: `texto ${campos.id}`,
    metadata: metadata ?? null,
    created_at: new Date(reloj).toISOString(),
    ...campos,
  };
}
