/** Message rows as the interface reads them, their metadata keys, and the loads of a conversation's pages. */
import type { OutboxEntry as CacheOutboxEntry } from '../device/cache';
import { backendClient } from './client';
import { unwrap } from './errors';

/** Stored types, plus the local-only kinds the view shows (assistant answers, synthetic task notices). */
export type MessageType = 'text' | 'image' | 'system' | 'task' | 'taskReactivated' | 'ai_ask_combined';

/** The quoted message of a reply; `content` holds at most the first 200 characters. */
export interface ReplyTo {
  message_id: string;
  sender_name: string | null;
  content: string;
  message_type: string;
}

export interface ForwardedFrom {
  from_thread_id: string;
  from_message_id: string;
  original_sender_name: string | null;
}

export interface WhatsAppSender {
  person_id: string;
  display_name: string | null;
}

/** Every key a message's metadata may hold; each writer sets only its own. */
export interface MessageMetadata {
  reply_to?: ReplyTo;
  /** Only on the local copy of a queued message; never stored. */
  pending?: boolean;
  edited?: boolean;
  forwarded?: ForwardedFrom;
  action?: string;
  target_user_id?: string;
  target_user_name?: string;
  up_message?: string;
  nudge_target?: string;
  nudge_message?: string;
  task_id?: string;
  task_name?: string;
  uploading?: boolean;
  upload_failed?: boolean;
  file_name?: string;
  file_size?: number;
  mime_type?: string;
  provider?: string;
  reference_id?: string;
  source_file_id?: string;
  storage_file_id?: string;
  storage_path?: string;
  storage_bucket?: string;
  attachment_storage_file_id?: string;
  attachment_storage_path?: string;
  attachment_bucket?: string;
  attachment_width?: number;
  attachment_height?: number;
  uploaded_by?: string;
  institution_id?: string;
  voice_note?: boolean;
  duration_ms?: number;
  transcript?: string;
  transcript_lang?: string;
  source?: string;
  whatsapp?: WhatsAppSender;
  bridge_link_id?: string;
  whatsapp_sent?: boolean;
}

/** A row of `chat_messages` (backend column names). */
export interface ChatMessage {
  id: string;
  thread_id: string;
  sender_id: string | null;
  sender_name: string | null;
  message_type: MessageType;
  content: string;
  metadata: MessageMetadata | null;
  created_at: string;
}

/** One text waiting in the outbox (or refused for good), with the quoted message when it replies. */
export type OutboxEntry = CacheOutboxEntry<ChatMessage>;

/** A row of `chat_message_reactions`. */
export interface ReactionRow {
  id: string;
  message_id: string;
  thread_id: string;
  user_id: string;
  emoji: string;
  created_at?: string;
}

export type MessageFilter = 'all' | 'files' | 'activity' | 'tasks';

/** Strictly older than a time, or strictly before one message in the order by time, then id. */
export type PageCursor = string | { created_at: string; id: string };

export interface MessagePage {
  mensajes: ChatMessage[];
  hayMas: boolean;
}

export const PAGE_SIZE = 50;

/** A value as the backend's filter syntax quotes it: double quotes removed, then wrapped in them. */
export function quoteFilterValue(value: string): string {
  return `"${value.replace(/"/g, '')}"`;
}

/** The "or" filter for "strictly before this message" in the order by time, then id. */
export function pairCursorFilter(cursor: { created_at: string; id: string }): string {
  const at = quoteFilterValue(cursor.created_at);
  return `created_at.lt.${at},and(created_at.eq.${at},id.lt.${quoteFilterValue(cursor.id)})`;
}

const FILES_FILTER = [
  'metadata->>reference_id.not.is.null',
  'metadata->>storage_file_id.not.is.null',
  'metadata->>attachment_storage_file_id.not.is.null',
  'metadata->>uploading.eq.true',
].join(',');

// The builder methods the page loads use; typed loosely enough to take any table query.
interface FilterBuilder<Q> {
  lt(column: string, value: string): Q;
  or(filters: string): Q;
  eq(column: string, value: string): Q;
  in(column: string, values: string[]): Q;
}

function withCursor<Q extends FilterBuilder<Q>>(query: Q, cursor: PageCursor | null | undefined): Q {
  if (!cursor) return query;
  return typeof cursor === 'string' ? query.lt('created_at', cursor) : query.or(pairCursorFilter(cursor));
}

function withFilter<Q extends FilterBuilder<Q>>(query: Q, filter: MessageFilter): Q {
  switch (filter) {
    case 'files':
      return query.or(FILES_FILTER);
    case 'activity':
      return query.eq('message_type', 'system');
    case 'tasks':
      return query.in('message_type', ['task', 'taskReactivated']);
    default:
      return query;
  }
}

/** The newest page of a conversation, oldest first. */
export async function loadLatestMessages(threadId: string): Promise<ChatMessage[]> {
  const rows = unwrap(
    await backendClient()
      .from('chat_messages')
      .select('*')
      .eq('thread_id', threadId)
      .order('created_at', { ascending: false })
      .order('id', { ascending: false })
      .limit(PAGE_SIZE),
  ) as ChatMessage[] | null;
  return (rows ?? []).reverse();
}

/** One page of a filter before the cursor; one row more than the page tells whether older ones exist. */
export async function loadMessagePage(
  threadId: string,
  filter: MessageFilter,
  cursor?: PageCursor | null,
  pageSize = PAGE_SIZE,
): Promise<MessagePage> {
  const base = backendClient().from('chat_messages').select('*').eq('thread_id', threadId);
  const rows = unwrap(
    await withCursor(withFilter(base, filter), cursor)
      .order('created_at', { ascending: false })
      .order('id', { ascending: false })
      .limit(pageSize + 1),
  ) as ChatMessage[] | null;
  const all = rows ?? [];
  return { mensajes: all.slice(0, pageSize).reverse(), hayMas: all.length > pageSize };
}

export async function hasOlderMessages(threadId: string, cursor: PageCursor): Promise<boolean> {
  const base = backendClient().from('chat_messages').select('id').eq('thread_id', threadId);
  const rows = unwrap(await withCursor(base, cursor).limit(1)) as unknown[] | null;
  return (rows ?? []).length > 0;
}
