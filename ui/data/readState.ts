/** How far each member has read: unread counts, read and manually-unread marks, other members' read times. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { SessionProfile } from './types';

export interface UnreadRow {
  thread_id: string;
  unread_count: number | null;
  manually_unread: boolean | null;
}

/** A conversation marked unread by hand shows at least 1, however few messages are new. */
export function unreadCountOf(row: Pick<UnreadRow, 'unread_count' | 'manually_unread'>): number {
  return Math.max(Number(row.unread_count ?? 0), row.manually_unread ? 1 : 0);
}

export async function loadUnreadCounts(profile: SessionProfile): Promise<Map<string, number>> {
  const rows = unwrap(
    await backendClient().rpc('chat_get_unread_counts', {
      p_user_id: profile.userId,
      p_institution_id: profile.institutionId,
    }),
  ) as UnreadRow[] | null;
  const counts = new Map<string, number>();
  for (const r of rows ?? []) counts.set(String(r.thread_id), unreadCountOf(r));
  return counts;
}

/**
 * The marks of one conversation reach the backend in the order they were asked for: a read mark still
 * on its way when the user marks the conversation unread would otherwise land last and clear the flag.
 */
const pendingMarks = new Map<string, Promise<unknown>>();

function inOrder(threadId: string, userId: string, write: () => Promise<void>): Promise<void> {
  const key = `${threadId}|${userId}`;
  const previous = pendingMarks.get(key) ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(write);
  pendingMarks.set(key, next);
  const forget = () => {
    if (pendingMarks.get(key) === next) pendingMarks.delete(key);
  };
  next.then(forget, forget);
  return next;
}

export function markRead(threadId: string, userId: string): Promise<void> {
  return inOrder(threadId, userId, async () => {
    unwrap(
      await backendClient().from('chat_read_state').upsert(
        {
          thread_id: threadId,
          user_id: userId,
          last_read_at: new Date().toISOString(),
          manually_unread: false,
        },
        { onConflict: 'thread_id,user_id' },
      ),
    );
  });
}

export function markUnread(threadId: string, userId: string): Promise<void> {
  return inOrder(threadId, userId, async () => {
    unwrap(
      await backendClient().rpc('chat_set_manually_unread', {
        p_thread_id: threadId,
        p_user_id: userId,
        p_value: true,
      }),
    );
  });
}

/** The other members' read times, by user id. */
export async function loadReadReceipts(threadId: string, myUserId: string): Promise<Map<string, string>> {
  const rows = unwrap(
    await backendClient()
      .from('chat_read_state')
      .select('user_id,last_read_at')
      .eq('thread_id', threadId)
      .neq('user_id', myUserId),
  ) as { user_id: string; last_read_at: string }[] | null;
  return new Map((rows ?? []).map((r) => [String(r.user_id), String(r.last_read_at)]));
}

/** A message is seen once any other member's read time is at or after it (ISO texts compare in order). */
export function seenByOthers(receipts: ReadonlyMap<string, string>, createdAt: string): boolean {
  for (const readAt of receipts.values()) if (readAt >= createdAt) return true;
  return false;
}
