/** File references of messages on the platform: listing, linking and moving them to the trash. */
import { platformFetch } from './client';
import { PLATFORM_BASE } from './settings';

export interface FileReference {
  id: string;
  status?: string;
  provider?: string;
  source_file_id?: string;
}

const BASE = `${PLATFORM_BASE}/storage/families/references`;

/** Every failure of these calls is the one error "reference" (a missing token stays "session"). */
async function okJson<T>(response: Response): Promise<T> {
  if (!response.ok) throw new Error('reference');
  return (await response.json()) as T;
}

export async function listReferences(messageId: string): Promise<FileReference[]> {
  const query = new URLSearchParams({ entity_type: 'chat_message', entity_id: messageId });
  const body = await okJson<{ items?: FileReference[] }>(await platformFetch(`${BASE}?${query}`));
  return Array.isArray(body.items) ? body.items : [];
}

export async function createReference(
  messageId: string,
  provider: string,
  sourceFileId: string,
): Promise<FileReference> {
  return okJson<FileReference>(
    await platformFetch(BASE, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        provider,
        source_file_id: sourceFileId,
        entity_type: 'chat_message',
        entity_id: messageId,
      }),
    }),
  );
}

/** Moves a reference to the trash; anything but a "trash" answer is a failure. */
export async function trashReference(id: string): Promise<void> {
  const body = await okJson<{ status?: string }>(
    await platformFetch(`${BASE}/${encodeURIComponent(id)}`, { method: 'DELETE' }),
  );
  if (body.status !== 'trash') throw new Error('reference');
}
