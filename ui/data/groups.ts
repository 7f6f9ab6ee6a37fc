/** Creating conversations: the personal chat with one person, groups, and turning a new group into a project. */
import { lookupUserCompanies, type CrmClient } from './account';
import { backendClient } from './client';
import { unwrap } from './errors';
import {
  deleteQuietly,
  externalCompany,
  insertProjectMember,
  insertThreadMember,
  listMembers,
  type PersonRef,
} from './members';
import { groupCreatedMessage, insertSystemMessage } from './systemMessages';
import { getConversation, personalKey, type ChatThread } from './threads';
import type { SessionProfile } from './types';

const DUPLICATE_KEY = '23505';
const GROUP_PREFIX = 'group_';

async function findPersonal(key: string): Promise<ChatThread | null> {
  const row = unwrap(
    await backendClient()
      .from('chat_threads')
      .select('*')
      .eq('context_type', 'personal')
      .eq('context_id', key)
      .limit(1)
      .maybeSingle(),
  );
  return (row as ChatThread | null) ?? null;
}

/** Puts back whichever of the two people lost their member row. */
async function repairPersonalMembership(
  profile: SessionProfile,
  thread: ChatThread,
  personId: string,
): Promise<void> {
  const present = new Set((await listMembers(thread.id)).map((m) => m.user_id));
  if (!present.has(profile.userId)) {
    await insertThreadMember(
      thread.id,
      profile.userId,
      externalCompany(profile.institutionId, thread.institution_id),
    );
  }
  if (!present.has(personId)) {
    const company = (await lookupUserCompanies([personId])).get(personId);
    await insertThreadMember(thread.id, personId, externalCompany(company, thread.institution_id));
  }
}

/** The personal conversation with `person`: found (its membership repaired) or created. */
export async function openPersonalConversation(
  profile: SessionProfile,
  person: PersonRef,
): Promise<ChatThread> {
  const key = personalKey(profile.userId, person.id);
  const found = await findPersonal(key);
  if (found) {
    await repairPersonalMembership(profile, found, person.id);
    return found;
  }
  // An unknown person fails here, before anything is written.
  const company = (await lookupUserCompanies([person.id])).get(person.id);
  const created = await backendClient()
    .from('chat_threads')
    .insert({ institution_id: profile.institutionId, context_type: 'personal', context_id: key, name: '' })
    .select('*')
    .single();
  if ((created.error as { code?: string } | null)?.code === DUPLICATE_KEY) {
    // The other person opened it at the same moment: use theirs.
    const theirs = await findPersonal(key);
    if (theirs) {
      await repairPersonalMembership(profile, theirs, person.id);
      return theirs;
    }
  }
  const thread = unwrap(created) as ChatThread;
  await insertThreadMember(thread.id, profile.userId, null);
  await insertThreadMember(thread.id, person.id, externalCompany(company, profile.institutionId));
  return thread;
}

/** A group made for a client is titled with the client's name in square brackets first. */
export function groupTitle(name: string, client: Pick<CrmClient, 'name'> | null | undefined): string {
  const trimmed = name.trim();
  return client ? `[${client.name}] ${trimmed}` : trimmed;
}

export async function createGroup(
  profile: SessionProfile,
  name: string,
  description: string,
  people: PersonRef[],
  client: CrmClient | null,
): Promise<ChatThread> {
  if (!name.trim() || people.length === 0) throw new Error('required');
  const companies = await lookupUserCompanies(people.map((p) => p.id));
  const thread = unwrap(
    await backendClient()
      .from('chat_threads')
      .insert({
        institution_id: profile.institutionId,
        context_type: 'project',
        context_id: `${GROUP_PREFIX}${crypto.randomUUID()}`,
        project_id: null,
        name: groupTitle(name, client),
        description: description.trim(),
        created_by: profile.userId,
      })
      .select('*')
      .single(),
  ) as ChatThread;
  await insertThreadMember(thread.id, profile.userId, undefined);
  // One at a time, in the given order: the first failure stops with the members added so far.
  for (const person of people) {
    await insertThreadMember(
      thread.id,
      person.id,
      externalCompany(companies.get(person.id), profile.institutionId),
    );
  }
  await insertSystemMessage(profile, thread.id, groupCreatedMessage(profile.displayName));
  return promoteGroupToProject(profile, thread, client?.id ?? null);
}

async function dropProject(projectId: string): Promise<void> {
  const db = backendClient();
  await deleteQuietly(() => db.from('app_project_members').delete().eq('project_id', projectId));
  await deleteQuietly(() => db.from('app_projects').delete().eq('id', projectId));
}

/**
 * Turns a new group into a project of the projects hub when the company has it switched on. Every
 * failure undoes this call's own writes and leaves the group as it was; it never throws.
 */
export async function promoteGroupToProject(
  profile: SessionProfile,
  thread: ChatThread,
  clientId: string | null,
): Promise<ChatThread> {
  if (thread.project_id || !(thread.context_id ?? '').startsWith(GROUP_PREFIX)) return thread;
  const db = backendClient();
  try {
    const hub = await db
      .from('sw_institutions')
      .select('projects_hub_enabled')
      .eq('id', thread.institution_id)
      .maybeSingle();
    if (hub.error || (hub.data as { projects_hub_enabled?: unknown } | null)?.projects_hub_enabled !== true) {
      return thread;
    }
    const members = unwrap(
      await db
        .from('chat_thread_members')
        .select('user_id,external_institution_id')
        .eq('thread_id', thread.id),
    ) as { user_id: string; external_institution_id: string | null }[] | null;
    const project = unwrap(
      await db
        .from('app_projects')
        .insert({
          institution_id: thread.institution_id,
          user_id: profile.userId,
          name: thread.name ?? '',
          client_id: clientId,
          is_client_general: false,
          active: true,
        })
        .select('*')
        .single(),
    ) as { id: string };
    try {
      await insertProjectMember(project.id, profile.userId, 'owner');
    } catch {
      await deleteQuietly(() => db.from('app_projects').delete().eq('id', project.id));
      return thread;
    }
    const others = (members ?? []).filter(
      (m) => m.external_institution_id == null && m.user_id !== profile.userId,
    );
    if (others.length > 0) {
      const added = await db
        .from('app_project_members')
        .insert(others.map((m) => ({ project_id: project.id, user_id: m.user_id, role: 'member' })));
      if (added.error) {
        await dropProject(project.id);
        return thread;
      }
    }
    // Only while nobody else linked it meanwhile.
    const linked = await db
      .from('chat_threads')
      .update({ project_id: project.id, context_type: 'project' })
      .eq('id', thread.id)
      .is('project_id', null)
      .select('*')
      .maybeSingle();
    if (!linked.error && linked.data) return linked.data as ChatThread;
    await dropProject(project.id);
    return (await getConversation(thread.id)) ?? thread;
  } catch {
    return thread;
  }
}

export async function updateGroupDetails(thread: Pick<ChatThread, 'id'>, name: string, description: string) {
  unwrap(
    await backendClient()
      .from('chat_threads')
      .update({ name: name.trim(), description: description.trim() })
      .eq('id', thread.id),
  );
}

export async function getProjectClient(thread: Pick<ChatThread, 'project_id'>): Promise<string | null> {
  if (!thread.project_id) return null;
  const row = unwrap(
    await backendClient().from('app_projects').select('client_id').eq('id', thread.project_id).maybeSingle(),
  ) as { client_id: string | null } | null;
  return row?.client_id ?? null;
}

export async function setProjectClient(
  thread: Pick<ChatThread, 'project_id'>,
  clientId: string | null,
): Promise<void> {
  if (!thread.project_id) return;
  unwrap(
    await backendClient().from('app_projects').update({ client_id: clientId }).eq('id', thread.project_id),
  );
}
