/** Conversations: the rows, the user's list, titles, one conversation, archiving and reopening. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { SessionProfile } from './types';

export type ContextType = 'personal' | 'project' | 'task';

/** A row of `chat_threads` as the interface reads it (backend column names). */
export interface ChatThread {
  id: string;
  institution_id: string;
  context_type: ContextType;
  context_id: string | null;
  name: string | null;
  description: string | null;
  project_id: string | null;
  created_by: string | null;
  active: boolean | null;
  last_message_at: string | null;
  last_message: string | null;
  last_sender_name: string | null;
  created_at?: string;
}

/** A row of `chat_thread_members`. */
export interface ThreadMember {
  thread_id: string;
  user_id: string;
  external_institution_id: string | null;
}

/** The key of a personal conversation: both user ids, sorted as text, joined with "-". */
export function personalKey(a: string, b: string): string {
  return [a, b].sort().join('-');
}

/** The two user ids of a personal key (two UUIDs give exactly ten pieces), or null for any other shape. */
export function personalPair(contextId: string | null | undefined): [string, string] | null {
  const pieces = (contextId ?? '').split('-');
  if (pieces.length !== 10) return null;
  return [pieces.slice(0, 5).join('-'), pieces.slice(5).join('-')];
}

/** The other person of a personal conversation for `myUserId`; null when the key does not name them. */
export function otherParticipant(thread: Pick<ChatThread, 'context_id'>, myUserId: string): string | null {
  const pair = personalPair(thread.context_id);
  if (!pair) return null;
  if (pair[0] === myUserId) return pair[1];
  if (pair[1] === myUserId) return pair[0];
  return null;
}

export async function listMemberThreadIds(profile: SessionProfile): Promise<string[]> {
  const rows = unwrap(
    await backendClient().from('chat_thread_members').select('thread_id').eq('user_id', profile.userId),
  ) as { thread_id: string }[] | null;
  return [...new Set((rows ?? []).map((r) => String(r.thread_id)))];
}

/**
 * The conversations the list shows: personal and project chats (task chats are reached from their
 * task), archived ones only on request, newest message first and those without messages last.
 */
export function conversationsForList(rows: ChatThread[], includeArchived: boolean): ChatThread[] {
  const kept = rows.filter(
    (t) =>
      (t.context_type === 'personal' || t.context_type === 'project') &&
      (includeArchived || t.active !== false),
  );
  const key = (t: ChatThread) => t.last_message_at ?? '';
  return kept.sort((a, b) => (key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0));
}

export async function listConversations(
  profile: SessionProfile,
  includeArchived: boolean,
): Promise<ChatThread[]> {
  const ids = await listMemberThreadIds(profile);
  if (ids.length === 0) return [];
  const rows = unwrap(
    await backendClient()
      .from('chat_threads')
      .select('*')
      .in('id', ids)
      .order('last_message_at', { ascending: false, nullsFirst: false }),
  ) as ChatThread[] | null;
  return conversationsForList(rows ?? [], includeArchived);
}

/** Titles from the other participants' names; everything else (and every gap) keeps the stored name. */
export function conversationTitles(
  threads: ChatThread[],
  myUserId: string,
  names: ReadonlyMap<string, string>,
): Map<string, string> {
  const titles = new Map<string, string>();
  for (const t of threads) {
    const other = t.context_type === 'personal' ? otherParticipant(t, myUserId) : null;
    const name = other ? names.get(other) : undefined;
    titles.set(t.id, name || (t.name ?? ''));
  }
  return titles;
}

export async function resolveConversationTitles(
  threads: ChatThread[],
  myUserId: string,
): Promise<Map<string, string>> {
  const others = new Set<string>();
  for (const t of threads) {
    if (t.context_type !== 'personal') continue;
    const other = otherParticipant(t, myUserId);
    if (other) others.add(other);
  }
  const names = new Map<string, string>();
  if (others.size > 0) {
    const db = backendClient();
    // A failed read only leaves those people unnamed.
    const users = await db
      .from('sw_users')
      .select('id,name')
      .in('id', [...others]);
    for (const r of (users.error ? [] : (users.data ?? [])) as { id: string; name: string | null }[]) {
      if (r.name) names.set(String(r.id), r.name);
    }
    const missing = [...others].filter((id) => !names.has(id));
    if (missing.length > 0) {
      const lookup = await db.rpc('lookup_user_institutions', { p_user_ids: missing });
      if (!lookup.error) {
        for (const r of (lookup.data ?? []) as {
          user_id: string;
          name: string | null;
          email: string | null;
        }[]) {
          names.set(String(r.user_id), r.name || r.email || '');
        }
      }
    }
  }
  return conversationTitles(threads, myUserId, names);
}

export async function getConversation(threadId: string): Promise<ChatThread | null> {
  const row = unwrap(await backendClient().from('chat_threads').select('*').eq('id', threadId).maybeSingle());
  return (row as ChatThread | null) ?? null;
}

/**
 * Archives (false) or reopens (true) a conversation. A linked project follows it first; when the
 * conversation itself cannot be changed the project is put back, so the two never disagree.
 */
export async function setConversationActive(thread: ChatThread, active: boolean): Promise<void> {
  const db = backendClient();
  if (thread.project_id) {
    unwrap(await db.from('app_projects').update({ active }).eq('id', thread.project_id));
  }
  const result = await db.from('chat_threads').update({ active }).eq('id', thread.id);
  if (result.error) {
    if (thread.project_id) {
      try {
        await db
          .from('app_projects')
          .update({ active: thread.active !== false })
          .eq('id', thread.project_id);
      } catch {
        /* best effort: the conversation's own failure is what the user hears about */
      }
    }
    throw result.error;
  }
}
