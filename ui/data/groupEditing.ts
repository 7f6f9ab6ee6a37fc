/** What the new-conversation and edit-group screens load and save, and the report of a partial save. */
import { rellenar, type Traductores } from '../i18n';
import { listClients, listColleagues, type CrmClient, type DirectoryPerson } from './account';
import {
  createGroup,
  getProjectClient,
  openPersonalConversation,
  setProjectClient,
  updateGroupDetails,
} from './groups';
import { addMember, listMembers, listMembersWithCompanies, removeMember } from './members';
import type { ChatThread } from './threads';
import type { SessionProfile } from './types';

/** A person the screens list: colleagues, search results and current members alike. */
export interface ListedPerson {
  id: string;
  name: string;
  email?: string | null;
  institution_id?: string;
}

/** The list with every person of `extra` not already in it (by id) appended, first occurrence kept. */
export function mergePeople<P extends { id: string }>(list: readonly P[], extra: readonly P[]): P[] {
  const seen = new Set(list.map((p) => p.id));
  const merged = [...list];
  for (const p of extra) {
    if (seen.has(p.id)) continue;
    seen.add(p.id);
    merged.push(p);
  }
  return merged;
}

export async function loadNewConversation(
  profile: SessionProfile,
): Promise<{ people: DirectoryPerson[]; clients: CrmClient[] }> {
  const [people, clients] = await Promise.all([listColleagues(profile), listClients(profile)]);
  return { people, clients };
}

/** With a group name, a group of the chosen people; otherwise the personal chat with the first one. */
export async function startConversation(
  profile: SessionProfile,
  choice: { groupName: string; description: string; people: ListedPerson[]; client: CrmClient | null },
): Promise<ChatThread> {
  if (choice.groupName.trim()) {
    return createGroup(profile, choice.groupName, choice.description, choice.people, choice.client);
  }
  const first = choice.people[0];
  if (!first) throw new Error('required');
  return openPersonalConversation(profile, first);
}

export interface GroupEditorData {
  people: ListedPerson[];
  clients: CrmClient[];
  clientId: string | null;
  memberIds: string[];
  /** The members other than the user: the people ticked when the screen opens. */
  chosenIds: string[];
}

export async function loadGroupEditor(
  profile: SessionProfile,
  thread: ChatThread,
  fallbackName: string,
): Promise<GroupEditorData> {
  const [colleagues, clients, clientId, members, withCompanies] = await Promise.all([
    listColleagues(profile),
    listClients(profile),
    getProjectClient(thread),
    listMembers(thread.id),
    listMembersWithCompanies(thread, fallbackName),
  ]);
  const memberIds = members.map((m) => m.user_id);
  return {
    // External members are not colleagues: merging them in keeps them on the list.
    people: mergePeople<ListedPerson>(colleagues, withCompanies),
    clients,
    clientId,
    memberIds,
    chosenIds: memberIds.filter((id) => id !== profile.userId),
  };
}

export type GroupSection = 'name' | 'client' | 'members';

export type GroupSaveOutcome =
  | { kind: 'missing-name' }
  | {
      kind: 'saved' | 'partial';
      saved: GroupSection[];
      added: string[];
      removed: string[];
      addFailed: string[];
      removeFailed: string[];
    }
  | { kind: 'section-failed'; saved: GroupSection[]; failed: GroupSection };

export interface GroupEdits {
  name: string;
  description: string;
  clientId: string | null;
  /** Ids of the people ticked on the screen. */
  chosenIds: readonly string[];
  /** The screen's person list: its order is the order of additions, and it names the people. */
  people: readonly ListedPerson[];
}

/**
 * Saves the edit screen section by section: name and description, the project's client, then the
 * members one at a time. A single failed addition or removal does not stop the others.
 */
export async function saveGroupEdits(
  profile: SessionProfile,
  thread: ChatThread,
  edits: GroupEdits,
  fallbackName: string,
): Promise<GroupSaveOutcome> {
  if (!edits.name.trim()) return { kind: 'missing-name' };
  const saved: GroupSection[] = [];
  let section: GroupSection = 'name';
  let members: string[];
  try {
    await updateGroupDetails(thread, edits.name, edits.description);
    saved.push('name');
    section = 'client';
    if (thread.project_id) {
      await setProjectClient(thread, edits.clientId);
      saved.push('client');
    }
    section = 'members';
    members = (await listMembers(thread.id)).map((m) => m.user_id);
  } catch {
    return { kind: 'section-failed', saved, failed: section };
  }
  const current = new Set(members);
  const chosen = new Set(edits.chosenIds);
  const nameOf = (id: string) => edits.people.find((p) => p.id === id)?.name || fallbackName;
  const added: string[] = [];
  const addFailed: string[] = [];
  for (const person of edits.people) {
    if (!chosen.has(person.id) || current.has(person.id)) continue;
    try {
      await addMember(profile, thread, person);
      added.push(person.name);
    } catch {
      addFailed.push(person.name);
    }
  }
  const removed: string[] = [];
  const removeFailed: string[] = [];
  for (const id of members) {
    if (id === profile.userId || chosen.has(id)) continue;
    const name = nameOf(id);
    try {
      await removeMember(profile, thread, id, name);
      removed.push(name);
    } catch {
      removeFailed.push(name);
    }
  }
  const kind = addFailed.length > 0 || removeFailed.length > 0 ? 'partial' : 'saved';
  return { kind, saved, added, removed, addFailed, removeFailed };
}

/** Leaving a group is removing oneself. */
export function leaveGroup(profile: SessionProfile, thread: ChatThread): Promise<void> {
  return removeMember(profile, thread, profile.userId, profile.displayName);
}

function sectionLabel(section: GroupSection, t: Traductores): string {
  return section === 'client' ? t.chat('edit_chat_section_client') : t.plano(section);
}

/** The toast after a save that did not fully succeed; null when the screen just closes. */
export function groupSaveMessage(outcome: GroupSaveOutcome, t: Traductores): string | null {
  if (outcome.kind === 'missing-name' || outcome.kind === 'saved') return null;
  const hechos = outcome.saved.map((s) => sectionLabel(s, t)).join(', ');
  if (outcome.kind === 'section-failed') {
    if (outcome.saved.length === 0) return t.comun('errorUnexpected');
    return rellenar(
      rellenar(t.plano('groupPartialSave'), 'hechos', hechos),
      'falla',
      sectionLabel(outcome.failed, t),
    );
  }
  const names = (
    key: 'membersAdded' | 'membersRemoved' | 'membersAddFailed' | 'membersRemoveFailed',
    list: string[],
  ) => (list.length > 0 ? rellenar(t.plano(key), 'nombres', list.join(', ')) : '');
  return [
    outcome.saved.length > 0 ? rellenar(t.plano('savedParts'), 'hechos', hechos) : '',
    names('membersAdded', outcome.added),
    names('membersRemoved', outcome.removed),
    names('membersAddFailed', outcome.addFailed),
    names('membersRemoveFailed', outcome.removeFailed),
    t.plano('groupReread'),
  ]
    .filter((part) => part)
    .join(' ');
}
