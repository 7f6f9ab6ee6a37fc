/**
 * Files in conversations: a placeholder message first, then the platform upload (or a reference to a
 * platform or Drive file), and the later completion, retry or removal of a placeholder left unfinished.
 */
import { accessToken, backendClient, platformFetch } from './client';
import { unwrap } from './errors';
import type { ChatMessage, MessageMetadata } from './messages';
import { firstChars, insertMessageOnce, notifyNewMessage } from './sending';
import { PLATFORM_BASE } from './settings';
import type { SessionProfile } from './types';

export const ACCEPTED_TYPES: readonly string[] = [
  'image/jpeg',
  'image/png',
  'image/gif',
  'image/webp',
  'application/pdf',
  'text/plain',
  'text/csv',
  'application/msword',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'audio/mpeg',
  'audio/wav',
  'audio/ogg',
  'video/mp4',
];
export const MAX_FILE_BYTES = 52_428_800;
export const FAILED_UPLOADS_KEY = 'vquira_adjuntos_fallidos';
export const FAILED_UPLOADS_KEPT = 200;
export const STALE_AFTER_MS = 30 * 60 * 1000;
const SIGNED_SECONDS = 3600;
const PAGE = 50;

/** The placeholder is still stored and marked failed on this device. */
export class AttachmentError extends Error {
  readonly mensaje: ChatMessage;
  constructor(reason: string, mensaje: ChatMessage) {
    super(reason);
    this.name = 'AttachmentError';
    this.mensaje = mensaje;
  }
}

export interface FileReference {
  id: string;
  status: string;
  provider?: string | null;
  source_file_id?: string | null;
  storage_file_id?: string | null;
  storage_path?: string | null;
  bucket?: string | null;
  file_size?: number | null;
  mime_type?: string | null;
}

export type FileSource = 'supabase' | 'google_drive';

export interface SelectableFile {
  id: string;
  file_name: string;
  mime_type: string | null;
  provider: FileSource;
  file_size: number | null;
  source_file_id: string;
}

export interface SelectableListing {
  archivos: SelectableFile[];
  fallas: FileSource[];
}

export interface CompressedImage {
  file: File;
  width: number;
  height: number;
}

export function isAcceptedType(mimeType: string | null | undefined): boolean {
  return ACCEPTED_TYPES.includes((mimeType ?? '').toLowerCase());
}

// ---- failed uploads on this device, and uploads running in this page ----

const inFlight = new Set<string>();

export function uploadsInFlight(): ReadonlySet<string> {
  return inFlight;
}

export function readFailedUploads(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(FAILED_UPLOADS_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

function writeFailedUploads(ids: string[]): void {
  try {
    localStorage.setItem(FAILED_UPLOADS_KEY, JSON.stringify(ids.slice(-FAILED_UPLOADS_KEPT)));
  } catch {
    /* a full or unavailable storage only loses the marks of this device */
  }
}

export function addFailedUpload(id: string): void {
  writeFailedUploads([...readFailedUploads().filter((x) => x !== id), id]);
}

export function removeFailedUpload(id: string): void {
  const ids = readFailedUploads();
  if (ids.includes(id)) writeFailedUploads(ids.filter((x) => x !== id));
}

/** The user's own placeholder that this device knows to have failed (or that says so itself). */
export function isFailedUpload(
  message: ChatMessage,
  userId: string,
  failed: ReadonlySet<string> | readonly string[],
): boolean {
  const m = message.metadata;
  if (message.sender_id !== userId || !m?.uploading) return false;
  const known = Array.isArray(failed)
    ? failed.includes(message.id)
    : (failed as ReadonlySet<string>).has(message.id);
  return known || m.upload_failed === true;
}

/** Own, still uploading, not running in this page, and older than half an hour. */
export function isStalePlaceholder(message: ChatMessage, userId: string, now = Date.now()): boolean {
  return (
    message.sender_id === userId &&
    message.metadata?.uploading === true &&
    !inFlight.has(message.id) &&
    now - Date.parse(message.created_at) > STALE_AFTER_MS
  );
}

// ---- small helpers ----

const messages = () => backendClient().from('chat_messages');

async function readMessage(id: string): Promise<ChatMessage | null> {
  return unwrap(await messages().select('*').eq('id', id).maybeSingle()) as ChatMessage | null;
}

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/** The link-style label of a file; images have none. */
export function attachmentLabel(fileName: string): string {
  return `📎 [${fileName}](#)`;
}

const platformUrl = (path: string) => `${PLATFORM_BASE}${path}`;

async function jsonOf(response: Response): Promise<Record<string, unknown>> {
  const body: unknown = await response.json();
  return body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
}

async function listReferences(messageId: string): Promise<FileReference[]> {
  const query = new URLSearchParams({ entity_type: 'chat_message', entity_id: messageId });
  const response = await platformFetch(platformUrl(`/storage/families/references?${query}`));
  if (!response.ok) throw new Error('reference');
  const items = (await jsonOf(response)).items;
  return Array.isArray(items) ? (items as FileReference[]) : [];
}

async function createReference(provider: string, sourceFileId: string, messageId: string): Promise<string> {
  const response = await platformFetch(platformUrl('/storage/families/references'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      provider,
      source_file_id: sourceFileId,
      entity_type: 'chat_message',
      entity_id: messageId,
    }),
  });
  if (!response.ok) throw new Error('link');
  const id = (await jsonOf(response)).id;
  if (typeof id !== 'string') throw new Error('link');
  return id;
}

/** Deletes the row only while it is still a placeholder of `senderId`; the ids deleted. */
async function deletePlaceholder(id: string, senderId: string): Promise<string[]> {
  const rows = unwrap(
    await messages()
      .delete()
      .eq('id', id)
      .eq('sender_id', senderId)
      .eq('metadata->>uploading', 'true')
      .select('id'),
  ) as { id: string }[] | null;
  return (rows ?? []).map((r) => r.id);
}

async function updateMetadata(
  id: string,
  senderId: string,
  metadata: MessageMetadata,
  content?: string,
): Promise<ChatMessage> {
  const change: Record<string, unknown> = { metadata };
  if (content !== undefined) change.content = content;
  return unwrap(
    await messages().update(change).eq('id', id).eq('sender_id', senderId).select('*').single(),
  ) as ChatMessage;
}

function withoutFailureMark(metadata: MessageMetadata | null): MessageMetadata {
  const rest = { ...(metadata ?? {}) };
  delete rest.upload_failed;
  return rest;
}

let compressor: Promise<typeof import('./image_compress')> | null = null;

/** Shrinks a large picture before it is sent; the module is loaded on first use. */
export async function compressImageForUpload(file: File): Promise<CompressedImage> {
  compressor ??= import('./image_compress');
  return (await compressor).compressImageForUpload(file);
}

// ---- the operations ----

export async function uploadAttachment(
  profile: SessionProfile,
  thread: { id: string },
  file: File,
  extraMetadata: MessageMetadata | null = null,
  id: string | null = null,
): Promise<ChatMessage> {
  if (!isAcceptedType(file.type)) throw new Error('file-type-unsupported');
  if (file.size > MAX_FILE_BYTES) throw new Error('file-too-big');
  // An empty file is nothing to send; refused like the other checks, before anything is written.
  if (file.size === 0) throw new Error('file-empty');
  const image = file.type.toLowerCase().startsWith('image/');
  const shrunk = image ? await compressImageForUpload(file) : { file, width: 0, height: 0 };
  const sent = shrunk.file;
  if (sent.size > MAX_FILE_BYTES) throw new Error('file-too-big');

  const voice = extraMetadata?.voice_note === true;
  const content = image ? '' : voice ? '📎 [Nota de voz](#)' : attachmentLabel(file.name);
  const placeholder: MessageMetadata = {
    ...(extraMetadata ?? {}),
    uploading: true,
    file_name: file.name,
    file_size: sent.size,
    mime_type: sent.type || 'application/octet-stream',
  };
  if (!(await accessToken())) throw new Error('session');
  const existed = id ? (await readMessage(id)) !== null : false;
  const stored = await insertMessageOnce({
    id: id ?? crypto.randomUUID(),
    thread_id: thread.id,
    sender_id: profile.userId,
    sender_name: profile.displayName,
    message_type: image ? 'image' : 'text',
    content,
    metadata: placeholder,
  });
  if (stored.metadata?.uploading === false) return stored;

  inFlight.add(stored.id);
  try {
    if (existed) {
      const done = await reconcileUpload(stored, false);
      if (done && done.metadata?.uploading === false) return done;
    }
    if (!(await accessToken())) return await settleFailedUpload(stored, profile, 'session');

    let reference: Record<string, unknown>;
    try {
      const form = new FormData();
      form.append('file', sent, sent.name);
      form.append('upload_id', stored.id);
      const response = await platformFetch(
        platformUrl(`/storage/families/chat_message/${encodeURIComponent(stored.id)}/upload`),
        { method: 'POST', body: form },
      );
      if (!response.ok) throw new Error('upload');
      reference = await jsonOf(response);
      if (
        reference.status !== 'completed' ||
        typeof reference.id !== 'string' ||
        !reference.storage_file_id
      ) {
        throw new Error('upload');
      }
    } catch (error) {
      try {
        const done = await reconcileUpload(stored, false);
        if (done && done.metadata?.uploading === false) return done;
      } catch {
        /* the upload's own failure is the one to settle */
      }
      return await settleFailedUpload(stored, profile, errorText(error, 'upload'));
    }

    const completed: MessageMetadata = {
      ...withoutFailureMark(placeholder),
      uploading: false,
      provider: 'supabase',
      reference_id: reference.id as string,
      storage_file_id: String(reference.storage_file_id),
      storage_path: reference.storage_path as string,
      storage_bucket: reference.bucket as string,
      attachment_storage_path: reference.storage_path as string,
      attachment_bucket: reference.bucket as string,
      file_size: typeof reference.file_size === 'number' ? reference.file_size : sent.size,
      uploaded_by: profile.userId,
      institution_id: profile.institutionId,
      ...(shrunk.width > 0 && shrunk.height > 0
        ? { attachment_width: shrunk.width, attachment_height: shrunk.height }
        : {}),
    };
    const done = await updateMetadata(stored.id, profile.userId, completed, content);
    void messagesSummary(profile, thread.id, done);
    void notifyNewMessage(profile, thread.id, done).catch(() => undefined);
    return done;
  } finally {
    inFlight.delete(stored.id);
  }
}

async function messagesSummary(
  profile: SessionProfile,
  threadId: string,
  message: ChatMessage,
): Promise<void> {
  await backendClient()
    .from('chat_threads')
    .update({
      last_message_at: message.created_at,
      last_message: message.message_type === 'image' ? '' : firstChars(message.content ?? '', 100),
      last_sender_name: profile.displayName,
    })
    .eq('id', threadId)
    .then(
      () => undefined,
      () => undefined,
    );
}

export async function settleFailedUpload(
  message: ChatMessage,
  profile: SessionProfile,
  reason: string,
): Promise<ChatMessage> {
  if (!(await accessToken())) {
    addFailedUpload(message.id);
    throw new AttachmentError(reason, message);
  }
  const reread = async () => {
    try {
      return { row: await readMessage(message.id), ok: true };
    } catch {
      return { row: null, ok: false };
    }
  };
  let read = await reread();
  const settled = () => read.ok && (read.row === null || read.row.metadata?.uploading !== true);
  if (!settled()) {
    let deleted: string[] = [];
    try {
      deleted = await deletePlaceholder(message.id, profile.userId);
    } catch {
      /* judged by the read below */
    }
    if (deleted.length > 0) {
      removeFailedUpload(message.id);
      throw new Error(reason);
    }
    read = await reread();
  }
  if (settled()) {
    removeFailedUpload(message.id);
    if (read.row) return read.row;
    throw new Error(reason);
  }
  addFailedUpload(message.id);
  throw new AttachmentError(reason, message);
}

export async function reconcileUpload(
  message: ChatMessage,
  allowDelete = true,
  viewerId: string | null = null,
): Promise<ChatMessage | null> {
  if (!message.metadata?.uploading) return message;
  if (!(await accessToken())) throw new Error('session');
  const sender = message.sender_id ?? '';
  const reference = (await listReferences(message.id)).find((r) => r.status === 'completed');
  if (!reference) {
    if (!allowDelete || viewerId !== message.sender_id) return message;
    const deleted = await deletePlaceholder(message.id, sender);
    const result = deleted.length > 0 ? null : await readMessage(message.id);
    if (result?.metadata?.uploading !== true) removeFailedUpload(message.id);
    return result;
  }
  const old = message.metadata;
  const keep = <K extends keyof MessageMetadata>(key: K, value: unknown): Partial<MessageMetadata> =>
    value !== null && value !== undefined
      ? { [key]: value }
      : old[key] !== undefined
        ? { [key]: old[key] }
        : {};
  const metadata: MessageMetadata = {
    ...withoutFailureMark(old),
    uploading: false,
    provider: reference.provider ?? undefined,
    reference_id: reference.id,
    source_file_id: reference.source_file_id ?? undefined,
    ...keep('storage_file_id', reference.storage_file_id),
    ...keep('storage_path', reference.storage_path),
    ...keep('storage_bucket', reference.bucket),
    ...keep('attachment_storage_path', reference.storage_path),
    ...keep('attachment_bucket', reference.bucket),
    ...keep('file_size', reference.file_size),
    ...keep('mime_type', reference.mime_type),
  };
  if (viewerId && viewerId !== message.sender_id) return { ...message, metadata };
  return updateMetadata(message.id, sender, metadata);
}

export async function retryAttachment(
  profile: SessionProfile,
  thread: { id: string },
  message: ChatMessage,
  file: File | null = null,
): Promise<ChatMessage> {
  const done = await reconcileUpload(message, false, profile.userId);
  if (done && done.metadata?.uploading === false) {
    removeFailedUpload(message.id);
    return done;
  }
  const m = message.metadata ?? {};
  if (file) {
    const extra = m.voice_note ? { voice_note: true, duration_ms: m.duration_ms } : null;
    const result = await uploadAttachment(profile, thread, file, extra, message.id);
    removeFailedUpload(message.id);
    return result;
  }
  if (typeof m.source_file_id !== 'string' || typeof m.provider !== 'string') throw new Error('sin-origen');
  const referenceId = await createReference(m.provider, m.source_file_id, message.id);
  const result = await updateMetadata(message.id, profile.userId, {
    ...withoutFailureMark(m),
    uploading: false,
    reference_id: referenceId,
  });
  removeFailedUpload(message.id);
  return result;
}

export async function discardAttachment(
  profile: SessionProfile,
  message: ChatMessage,
): Promise<ChatMessage | null> {
  if (!(await accessToken())) throw new Error('session');
  const deleted = await deletePlaceholder(message.id, profile.userId);
  let result: ChatMessage | null = null;
  if (deleted.length === 0) {
    result = await readMessage(message.id);
    if (result?.metadata?.uploading === true) throw new Error('no-borrado');
  }
  removeFailedUpload(message.id);
  return result;
}

export async function attachmentUrl(message: ChatMessage): Promise<string> {
  const m = message.metadata ?? {};
  const fileId = m.storage_file_id ?? m.attachment_storage_file_id;
  if (!m.reference_id && fileId) {
    try {
      const response = await platformFetch(platformUrl('/storage/signed-url'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ file_id: fileId, expires_in: SIGNED_SECONDS }),
      });
      if (response.ok) {
        const url = (await jsonOf(response)).url;
        if (typeof url === 'string' && url) return url;
      }
    } catch {
      /* the other ways below */
    }
  }
  const path = m.attachment_storage_path ?? m.storage_path;
  const bucket = m.attachment_bucket ?? m.storage_bucket;
  if (!m.reference_id && path && bucket) {
    const signed = await backendClient().storage.from(bucket).createSignedUrl(path, SIGNED_SECONDS);
    if (!signed.error && signed.data?.signedUrl) return signed.data.signedUrl;
  }
  if (!(await accessToken())) throw new Error('session');
  let referenceId = typeof m.reference_id === 'string' ? m.reference_id : null;
  if (!referenceId) {
    const items = await listReferences(message.id);
    if (items.length !== 1) throw new Error('reference');
    referenceId = items[0]!.id;
  }
  const response = await platformFetch(
    platformUrl(`/storage/families/references/${encodeURIComponent(referenceId)}/open`),
  );
  if (!response.ok) throw new Error('reference');
  const url = (await jsonOf(response)).url;
  if (typeof url !== 'string' || !url) throw new Error('reference');
  return url;
}

export async function listSelectableFiles(): Promise<SelectableListing> {
  if (!(await accessToken())) throw new Error('session');
  const archivos: SelectableFile[] = [];
  const fallas: FileSource[] = [];
  for (const provider of ['supabase', 'google_drive'] as const) {
    const used = new Set<string>();
    let cursor: string | null = null;
    try {
      for (;;) {
        const query = new URLSearchParams({ provider, limit: String(PAGE) });
        if (cursor) query.set('cursor', cursor);
        const response = await platformFetch(platformUrl(`/storage/selectable-files?${query}`));
        if (!response.ok) throw new Error('velmo-api');
        const body = await jsonOf(response);
        const items = Array.isArray(body.items)
          ? (body.items as Omit<SelectableFile, 'source_file_id'>[])
          : [];
        for (const item of items) archivos.push({ ...item, source_file_id: item.id });
        const next = typeof body.next_cursor === 'string' && body.next_cursor ? body.next_cursor : null;
        if (!next || used.has(next)) break;
        used.add(next);
        cursor = next;
      }
    } catch {
      if (!fallas.includes(provider)) fallas.push(provider);
    }
  }
  return { archivos, fallas };
}

export async function attachSelectableFile(
  profile: SessionProfile,
  thread: { id: string },
  file: SelectableFile,
): Promise<ChatMessage> {
  const image = file.provider === 'supabase' && (file.mime_type ?? '').toLowerCase().startsWith('image/');
  const content = image ? '' : attachmentLabel(file.file_name);
  if (!(await accessToken())) throw new Error('session');
  const fields = {
    file_name: file.file_name,
    mime_type: file.mime_type ?? undefined,
    provider: file.provider,
    source_file_id: file.source_file_id,
    file_size: file.file_size ?? undefined,
  };
  const placeholder = unwrap(
    await messages()
      .insert({
        thread_id: thread.id,
        sender_id: profile.userId,
        sender_name: profile.displayName,
        message_type: image ? 'image' : 'text',
        content,
        metadata: { uploading: true, ...fields },
      })
      .select('*')
      .single(),
  ) as ChatMessage;
  try {
    const referenceId = await createReference(file.provider, file.source_file_id, placeholder.id);
    return await updateMetadata(placeholder.id, profile.userId, {
      uploading: false,
      ...fields,
      reference_id: referenceId,
    });
  } catch (error) {
    try {
      const done = await reconcileUpload(placeholder, false, profile.userId);
      if (done && done.metadata?.uploading === false) {
        removeFailedUpload(placeholder.id);
        return done;
      }
    } catch {
      /* the link's own failure is the one to settle */
    }
    return settleFailedUpload(placeholder, profile, errorText(error, 'link'));
  }
}

/**
 * Reconciles the loaded placeholders of an opened conversation: only the user's own stale ones may be
 * deleted; the ones deleted are left out of the result.
 */
export async function reconcileLoaded(messagesLoaded: ChatMessage[], userId: string): Promise<ChatMessage[]> {
  const now = Date.now();
  const results = await Promise.all(
    messagesLoaded.map((m) =>
      m.metadata?.uploading
        ? reconcileUpload(m, isStalePlaceholder(m, userId, now), userId).catch(() => m)
        : Promise.resolve(m),
    ),
  );
  return results.filter((m): m is ChatMessage => m !== null);
}
