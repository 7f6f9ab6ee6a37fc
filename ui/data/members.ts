/** Who is in a conversation: listing, adding and removing members, with the parallel project membership. */
import { lookupUserCompanies } from './account';
import { backendClient, platformFetch } from './client';
import { unwrap } from './errors';
import { PLATFORM_BASE } from './settings';
import { insertSystemMessage, memberAddedMessage, memberRemovedMessage } from './systemMessages';
import type { ChatThread } from './threads';
import type { SessionProfile } from './types';

export interface MemberPerson {
  id: string;
  institution_id: string;
  name: string;
  email: string | null;
}

/** Someone to add: a directory person or a search result. */
export interface PersonRef {
  id: string;
  name?: string | null;
}

const DUPLICATE_KEY = '23505';

/** A member already there counts as added; returns whether this call wrote the row. */
async function insertIgnoringDuplicate(table: string, row: Record<string, unknown>): Promise<boolean> {
  const { error } = await backendClient().from(table).insert(row);
  if (!error) return true;
  if ((error as { code?: string }).code === DUPLICATE_KEY) return false;
  throw error;
}

/**
 * Adds one member row. `external` is the member's company when it differs from the conversation's;
 * `undefined` leaves the column out (the group's creator).
 */
export function insertThreadMember(
  threadId: string,
  userId: string,
  external: string | null | undefined,
): Promise<boolean> {
  return insertIgnoringDuplicate('chat_thread_members', memberRow(threadId, userId, external));
}

function memberRow(threadId: string, userId: string, external: string | null | undefined) {
  const row: Record<string, unknown> = { thread_id: threadId, user_id: userId };
  if (external !== undefined) row.external_institution_id = external;
  return row;
}

export function insertProjectMember(projectId: string, userId: string, role: 'owner' | 'member') {
  return insertIgnoringDuplicate('app_project_members', { project_id: projectId, user_id: userId, role });
}

/** The company to record on a member row: theirs when it is not the conversation's, else none. */
export function externalCompany(memberCompany: string | undefined, threadCompany: string): string | null {
  return memberCompany && memberCompany !== threadCompany ? memberCompany : null;
}

export async function listMembers(threadId: string): Promise<{ user_id: string }[]> {
  const rows = unwrap(
    await backendClient().from('chat_thread_members').select('user_id').eq('thread_id', threadId),
  ) as { user_id: string }[] | null;
  return (rows ?? []).map((r) => ({ user_id: String(r.user_id) }));
}

export async function listMembersWithCompanies(
  thread: Pick<ChatThread, 'id'>,
  fallbackName: string,
): Promise<MemberPerson[]> {
  const ids = (await listMembers(thread.id)).map((m) => m.user_id);
  if (ids.length === 0) return [];
  const rows = unwrap(await backendClient().rpc('lookup_user_institutions', { p_user_ids: ids })) as
    { user_id: string; institution_id: string; name: string | null; email: string | null }[] | null;
  const members = new Set(ids);
  return (rows ?? [])
    .filter((r) => members.has(String(r.user_id)))
    .map((r) => ({
      id: String(r.user_id),
      institution_id: String(r.institution_id),
      name: r.name || r.email || fallbackName,
      email: r.email ?? null,
    }));
}

function refusePersonal(thread: Pick<ChatThread, 'context_type'>): void {
  if (thread.context_type === 'personal') throw new Error('personal');
}

export async function addMember(
  profile: SessionProfile,
  thread: ChatThread,
  person: PersonRef,
): Promise<void> {
  refusePersonal(thread);
  const db = backendClient();
  const company = (await lookupUserCompanies([person.id])).get(person.id);
  const external = externalCompany(company, thread.institution_id);
  // People of the conversation's company also join the platform project; outsiders only the chat.
  const projectRowAdded =
    thread.project_id && !external
      ? await insertProjectMember(thread.project_id, person.id, 'member')
      : false;
  try {
    // Someone already in the conversation is refused by the backend's key: no message, no push.
    unwrap(await db.from('chat_thread_members').insert(memberRow(thread.id, person.id, external)));
  } catch (error) {
    if (projectRowAdded && thread.project_id) {
      await deleteQuietly(() =>
        db.from('app_project_members').delete().eq('project_id', thread.project_id).eq('user_id', person.id),
      );
    }
    throw error;
  }
  await insertSystemMessage(
    profile,
    thread.id,
    memberAddedMessage(profile.displayName, person.id, person.name ?? ''),
  ).catch(() => undefined);
  void platformFetch(`${PLATFORM_BASE}/push/chat-member-added`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      thread_id: thread.id,
      project_id: thread.project_id ?? null,
      thread_name: thread.name,
      added_by_name: profile.displayName,
      added_user_ids: [person.id],
    }),
  }).catch(() => undefined);
}

/** Removes a member; removing oneself is leaving the group. */
export async function removeMember(
  profile: SessionProfile,
  thread: ChatThread,
  userId: string,
  name: string,
): Promise<void> {
  refusePersonal(thread);
  const db = backendClient();
  const member = unwrap(
    await db
      .from('chat_thread_members')
      .select('external_institution_id')
      .eq('thread_id', thread.id)
      .eq('user_id', userId)
      .limit(1)
      .maybeSingle(),
  ) as { external_institution_id: string | null } | null;
  const internal = !member?.external_institution_id;
  const projectId = thread.project_id;
  let projectRowRemoved = false;
  if (projectId && internal) {
    const gone = unwrap(
      await db
        .from('app_project_members')
        .delete()
        .eq('project_id', projectId)
        .eq('user_id', userId)
        .select('user_id'),
    ) as unknown[] | null;
    projectRowRemoved = (gone ?? []).length > 0;
  }
  const removed = await db
    .from('chat_thread_members')
    .delete()
    .eq('thread_id', thread.id)
    .eq('user_id', userId);
  if (removed.error) {
    // Only what this call took away is put back.
    if (projectId && projectRowRemoved) {
      await insertProjectMember(projectId, userId, 'member').catch(() => undefined);
    }
    throw removed.error;
  }
  await insertSystemMessage(profile, thread.id, memberRemovedMessage(profile, userId, name)).catch(
    () => undefined,
  );
}

/** Compensating deletes are best effort: their own failures are not looked at. */
export async function deleteQuietly(run: () => PromiseLike<unknown>): Promise<void> {
  try {
    await run();
  } catch {
    /* best effort */
  }
}
