/** Message rows as the interface reads them, their metadata keys, and the loads of a conversation's pages. */
import type { OutboxEntry as CacheOutboxEntry } from '../device/cache';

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
