/** What a person does to one message after sending it: edit, delete, forward, store a transcript. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { ChatMessage, MessageMetadata } from './messages';
import { createReference, listReferences, trashReference, type FileReference } from './references';
import { firstChars, insertMessageOnce, notifyNewMessage } from './sending';
import { insertSystemMessage } from './systemMessages';
import type { SessionProfile } from './types';

const SYNTHETIC_PREFIX = 'synthetic_task_';
const TASK_NOTICES = new Set(['task', 'taskReactivated']);
const NOT_FORWARDED = new Set(['system', 'task', 'taskReactivated', 'ai_ask_combined']);
const NOT_DELETED = new Set(['system', 'task', 'ai_ask_combined']);
// Copies leave behind what ties a message to its place: the quote, the upload and the bridge.
const NOT_COPIED: (keyof MessageMetadata)[] = [
  'reply_to',
  'reference_id',
  'uploading',
  'upload_failed',
  'source',
  'whatsapp',
  'bridge_link_id',
  'whatsapp_sent',
];

type Message = Pick<ChatMessage, 'id' | 'message_type' | 'sender_id' | 'metadata'>;

const isSynthetic = (m: Pick<ChatMessage, 'id'>) => m.id.startsWith(SYNTHETIC_PREFIX);

export function isTaskNotice(m: Message): boolean {
  return TASK_NOTICES.has(m.message_type) || isSynthetic(m);
}

/** A message with a file, stored or still on its way up. */
export function hasAttachment(m: Pick<ChatMessage, 'metadata'>): boolean {
  const meta = m.metadata;
  return !!meta && (meta.reference_id != null || meta.uploading != null || meta.storage_file_id != null);
}

/** The message menu's options, each offered or not for this message and user. */
export interface MessageActionsAllowed {
  reply: boolean;
  copy: boolean;
  forward: boolean;
  pin: boolean;
  edit: boolean;
  delete: boolean;
}

export function allowedActions(m: Message, userId: string): MessageActionsAllowed {
  const task = isTaskNotice(m);
  const ownEditable =
    m.sender_id === userId && !task && m.message_type !== 'system' && m.message_type !== 'ai_ask_combined';
  return {
    reply: !task,
    copy: true,
    forward: !NOT_FORWARDED.has(m.message_type) && !isSynthetic(m),
    pin: !task,
    edit: ownEditable && !hasAttachment(m),
    delete: ownEditable,
  };
}

export async function editMessage(
  message: ChatMessage,
  profile: SessionProfile,
  text: string,
): Promise<void> {
  if (
    message.sender_id !== profile.userId ||
    message.message_type !== 'text' ||
    isSynthetic(message) ||
    hasAttachment(message)
  ) {
    throw new Error('permission');
  }
  expectOneRow(
    unwrap(
      await backendClient()
        .from('chat_messages')
        .update({ content: text.trim(), metadata: { ...(message.metadata ?? {}), edited: true } })
        .eq('id', message.id)
        .eq('sender_id', profile.userId)
        .select('id'),
    ),
  );
}

/** A change the backend let through to no row (somebody else's message, or one gone) is refused. */
function expectOneRow(rows: unknown[] | null): void {
  if (!rows || rows.length !== 1) throw new Error('permission');
}

/** The one reference of an attachment; any other count means the message cannot be deleted safely. */
async function onlyReference(messageId: string): Promise<FileReference> {
  const items = await listReferences(messageId);
  if (items.length !== 1) throw new Error('reference');
  return items[0]!;
}

export async function deleteMessage(message: ChatMessage, profile: SessionProfile): Promise<void> {
  if (message.sender_id !== profile.userId || NOT_DELETED.has(message.message_type) || isSynthetic(message)) {
    throw new Error('permission');
  }
  const attachment = hasAttachment(message);
  if (attachment) await trashReference((await onlyReference(message.id)).id);
  expectOneRow(
    unwrap(
      await backendClient()
        .from('chat_messages')
        .delete()
        .eq('id', message.id)
        .eq('sender_id', profile.userId)
        .select('id'),
    ),
  );
  if (attachment) {
    await insertSystemMessage(profile, message.thread_id, {
      content: `${profile.displayName} eliminó un adjunto: ${message.metadata?.file_name || 'archivo'}`,
      metadata: { action: 'attachment_deleted' },
    });
  }
}

/** The stored voice note with its transcript; only the note's sender stores one. */
export async function saveTranscript(
  profile: SessionProfile,
  message: ChatMessage,
  text: string,
  language: string,
): Promise<ChatMessage> {
  if (message.sender_id !== profile.userId || message.metadata?.voice_note !== true) {
    throw new Error('permission');
  }
  return unwrap(
    await backendClient()
      .from('chat_messages')
      .update({ metadata: { ...message.metadata, transcript: text.trim(), transcript_lang: language } })
      .eq('id', message.id)
      .eq('sender_id', profile.userId)
      .select('*')
      .single(),
  ) as ChatMessage;
}

export function forwardedMetadata(source: ChatMessage, uploading: boolean): MessageMetadata {
  const meta: MessageMetadata = { ...(source.metadata ?? {}) };
  for (const key of NOT_COPIED) delete meta[key];
  meta.forwarded = {
    from_thread_id: source.thread_id,
    from_message_id: source.id,
    original_sender_name: source.sender_name,
  };
  if (uploading) meta.uploading = true;
  return meta;
}

const completed = (items: FileReference[]) => items.find((r) => r.status === 'completed');

/**
 * Copies a message into another conversation under the caller's id for that target: a repeat with
 * the same id finds the copy already stored and neither duplicates it nor announces it again.
 */
export async function forwardMessage(
  profile: SessionProfile,
  message: ChatMessage,
  targetThread: Pick<{ id: string }, 'id'>,
  id: string,
): Promise<ChatMessage> {
  if (NOT_FORWARDED.has(message.message_type) || isSynthetic(message)) throw new Error('forward');
  const existed =
    unwrap(await backendClient().from('chat_messages').select('id').eq('id', id).maybeSingle()) !== null;
  const meta = message.metadata;
  let source: FileReference | undefined;
  if (
    meta &&
    (meta.reference_id != null || meta.storage_file_id != null || meta.attachment_storage_file_id != null)
  ) {
    source = completed(await listReferences(message.id));
    if (!source) throw new Error('reference');
  }
  const metadata = forwardedMetadata(message, !!source);
  let copy = await insertMessageOnce({
    id,
    thread_id: targetThread.id,
    sender_id: profile.userId,
    sender_name: profile.displayName,
    message_type: message.message_type,
    content: message.content,
    metadata,
  });
  if (source && copy.metadata?.uploading === true) {
    const reference =
      completed(await listReferences(copy.id)) ??
      (await createReference(copy.id, source.provider ?? '', source.source_file_id ?? ''));
    copy = unwrap(
      await backendClient()
        .from('chat_messages')
        .update({
          metadata: {
            ...metadata,
            uploading: false,
            reference_id: reference.id,
            provider: source.provider,
            source_file_id: source.source_file_id,
          },
        })
        .eq('id', copy.id)
        .eq('sender_id', profile.userId)
        .select('*')
        .single(),
    ) as ChatMessage;
  }
  if (!existed) {
    void backendClient()
      .from('chat_threads')
      .update({
        last_message_at: copy.created_at,
        last_message: firstChars(copy.content ?? '', 100),
        last_sender_name: profile.displayName,
      })
      .eq('id', targetThread.id)
      .then(
        () => undefined,
        () => undefined,
      );
    void notifyNewMessage(profile, targetThread.id, copy).catch(() => undefined);
  }
  return copy;
}
