import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CLIENT_MIRAMAR,
  COMPANY_A,
  COMPANY_B,
  EMAIL,
  PROJECT_FARO,
  THREAD,
  USER,
  failRequests,
  recordRequests,
  signedInAs,
  sql,
} from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

/** Member rows of a conversation as "user:external company" (empty when internal), sorted. */
const memberRows = (threadId: string) =>
  sql(`select user_id || ':' || coalesce(external_institution_id::text, '') from chat_thread_members
        where thread_id = '${threadId}' order by user_id`).split('\n');
const projectMembers = (projectId: string) =>
  sql(
    `select user_id || ':' || role from app_project_members where project_id = '${projectId}' order by user_id`,
  )
    .split('\n')
    .filter((l) => l);
const systemMessages = (threadId: string) =>
  sql(`select content || '|' || coalesce(metadata::text, '') from chat_messages
        where thread_id = '${threadId}' and message_type = 'system' order by created_at, id`)
    .split('\n')
    .filter((l) => l);
const memberInserts = (seen: { url: string }[]) =>
  seen.filter((r) => r.url.includes('/rest/v1/chat_thread_members') && !r.url.includes('select='));

describe('personal conversations', () => {
  it('opened twice gives one conversation and adds nobody the second time', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const first = await ana.groups.openPersonalConversation(ana.profile, { id: USER.elena });
    // Elena works for the other company: her row records it.
    expect(memberRows(first.id)).toEqual([`${USER.ana}:`, `${USER.elena}:${COMPANY_B}`]);
    expect(first).toMatchObject({
      context_type: 'personal',
      context_id: `${USER.ana}-${USER.elena}`,
      name: '',
    });

    const rec = recordRequests();
    const again = await ana.groups.openPersonalConversation(ana.profile, { id: USER.elena });
    rec.restore();
    expect(again.id).toBe(first.id);
    expect(memberInserts(rec.seen)).toEqual([]);
  });

  it('repairs lost membership rows, marking only people outside the conversation’s company', async () => {
    // Bruno (working for company A) and Diego share a conversation of company B; both rows are lost.
    sql(`delete from chat_thread_members where thread_id = '${THREAD(10)}'`);
    const bruno = await signedInAs(EMAIL.bruno);
    expect(bruno.profile.institutionId).toBe(COMPANY_A);
    const thread = await bruno.groups.openPersonalConversation(bruno.profile, { id: USER.diego });
    expect(thread.id).toBe(THREAD(10));
    expect(memberRows(THREAD(10))).toEqual([`${USER.bruno}:${COMPANY_A}`, `${USER.diego}:`]);
  });

  it('takes the conversation the other person created at the same moment', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const existing = await ana.groups.openPersonalConversation(ana.profile, { id: USER.carla });
    // The first look finds nothing (Carla has not created it yet); the insert then meets her row.
    const realFetch = globalThis.fetch;
    let looks = 0;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (
        url.includes('/rest/v1/chat_threads?') &&
        url.includes('context_type=eq.personal') &&
        looks++ === 0
      ) {
        return Promise.resolve(
          new Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } }),
        );
      }
      return realFetch(input, init);
    });
    const opened = await ana.groups.openPersonalConversation(ana.profile, { id: USER.carla });
    vi.restoreAllMocks();
    expect(looks).toBe(2);
    expect(opened.id).toBe(existing.id);
    expect(memberRows(existing.id)).toEqual([`${USER.ana}:`, `${USER.carla}:`]);
  });

  it('writes nothing for a person the backend does not know', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const stranger = crypto.randomUUID();
    await expect(ana.groups.openPersonalConversation(ana.profile, { id: stranger })).rejects.toThrow(
      'unknown-user',
    );
    expect(sql(`select count(*) from chat_threads where context_id like '%${stranger}%'`)).toBe('0');
  });
});

describe('groups', () => {
  it('creates a client group with members one by one, its first message, and turns it into a project', async () => {
    const ana = await signedInAs(EMAIL.ana);
    await expect(ana.groups.createGroup(ana.profile, '  ', '', [{ id: USER.bruno }], null)).rejects.toThrow(
      'required',
    );
    await expect(ana.groups.createGroup(ana.profile, 'Obra', '', [], null)).rejects.toThrow('required');

    const group = await ana.groups.createGroup(
      ana.profile,
      '  Obra nueva ',
      ' Planos ',
      [{ id: USER.bruno }, { id: USER.diego }],
      CLIENT_MIRAMAR,
    );
    expect(group).toMatchObject({
      name: '[Hotel Miramar] Obra nueva',
      description: 'Planos',
      context_type: 'project',
      created_by: USER.ana,
      institution_id: COMPANY_A,
    });
    expect(group.context_id).toMatch(/^group_[0-9a-f-]{36}$/);
    expect(memberRows(group.id)).toEqual([`${USER.ana}:`, `${USER.bruno}:`, `${USER.diego}:${COMPANY_B}`]);
    expect(systemMessages(group.id)).toEqual(['Ana Torres creó este chat|']);
    // The company has the projects hub: a project with the client, its own people as members.
    expect(group.project_id).toBeTruthy();
    expect(
      sql(
        `select name || '|' || client_id || '|' || active from app_projects where id = '${group.project_id}'`,
      ),
    ).toBe(`[Hotel Miramar] Obra nueva|${CLIENT_MIRAMAR.id}|true`);
    expect(projectMembers(group.project_id!)).toEqual([`${USER.ana}:owner`, `${USER.bruno}:member`]);
    expect(await ana.groups.getProjectClient(group)).toBe(CLIENT_MIRAMAR.id);
    await ana.groups.setProjectClient(group, null);
    expect(await ana.groups.getProjectClient(group)).toBeNull();
  });

  it('stays a plain group where the company has no projects hub', async () => {
    const bruno = await signedInAs(EMAIL.bruno);
    const inB = bruno.account.switchCompany(bruno.profile, COMPANY_B);
    const group = await bruno.groups.createGroup(inB, 'Turnos', '', [{ id: USER.elena }], null);
    expect(group).toMatchObject({ project_id: null, context_type: 'project', institution_id: COMPANY_B });
    expect(await bruno.groups.getProjectClient(group)).toBeNull();
  });

  it('lets a concurrent link win: its own project and members are deleted and the chat read again', async () => {
    const name = `Carrera ${crypto.randomUUID()}`;
    const id = sql(`insert into chat_threads (institution_id, context_type, context_id, name, created_by)
                    values ('${COMPANY_A}', 'project', 'group_' || gen_random_uuid(), '${name}', '${USER.ana}')
                    returning id`);
    sql(
      `insert into chat_thread_members (thread_id, user_id) values ('${id}', '${USER.ana}'), ('${id}', '${USER.carla}')`,
    );
    const ana = await signedInAs(EMAIL.ana);
    const stale = (await ana.threads.getConversation(id))!;
    sql(`update chat_threads set project_id = '${PROJECT_FARO}' where id = '${id}'`);

    const result = await ana.groups.promoteGroupToProject(ana.profile, stale, null);
    expect(result).toMatchObject({ id, project_id: PROJECT_FARO });
    expect(sql(`select count(*) from app_projects where name = '${name}'`)).toBe('0');

    // Already linked, or not a group made here: returned as it is, without a request.
    const rec = recordRequests();
    expect(await ana.groups.promoteGroupToProject(ana.profile, result, null)).toBe(result);
    const taskChat = { ...stale, project_id: null, context_id: 'b0000000-0000-4000-8000-000000000002' };
    expect(await ana.groups.promoteGroupToProject(ana.profile, taskChat, null)).toBe(taskChat);
    rec.restore();
    expect(rec.seen).toHaveLength(0);
  });
});

describe('members', () => {
  it('adds people of the company to the project first and outsiders only to the chat', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const group = await ana.groups.createGroup(ana.profile, 'Altas', '', [{ id: USER.bruno }], null);
    const project = group.project_id!;

    // The member row fails: the project membership added just before goes again.
    const failing = failRequests((url, m) => m === 'POST' && url.includes('/rest/v1/chat_thread_members'));
    await expect(
      ana.members.addMember(ana.profile, group, { id: USER.carla, name: 'Carla Ruiz' }),
    ).rejects.toMatchObject({ message: 'injected failure' });
    failing.restore();
    expect(projectMembers(project)).toEqual([`${USER.ana}:owner`, `${USER.bruno}:member`]);

    await ana.members.addMember(ana.profile, group, { id: USER.carla, name: 'Carla Ruiz' });
    await ana.members.addMember(ana.profile, group, { id: USER.diego, name: 'Diego Mena' });
    expect(projectMembers(project)).toEqual([
      `${USER.ana}:owner`,
      `${USER.bruno}:member`,
      `${USER.carla}:member`,
    ]);
    expect(memberRows(group.id)).toEqual([
      `${USER.ana}:`,
      `${USER.bruno}:`,
      `${USER.carla}:`,
      `${USER.diego}:${COMPANY_B}`,
    ]);
    expect(systemMessages(group.id).slice(1)).toEqual([
      `Ana Torres agregó a Carla Ruiz|{"action": "member_added", "target_user_id": "${USER.carla}", "target_user_name": "Carla Ruiz"}`,
      `Ana Torres agregó a Diego Mena|{"action": "member_added", "target_user_id": "${USER.diego}", "target_user_name": "Diego Mena"}`,
    ]);
    const named = await ana.members.listMembersWithCompanies(group, 'Persona');
    expect(named.find((p) => p.id === USER.diego)).toEqual({
      id: USER.diego,
      institution_id: COMPANY_B,
      name: 'Diego Mena',
      email: EMAIL.diego,
    });
    expect(named).toHaveLength(4);
  });

  it('puts the project membership back when the member row cannot be removed', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const group = await ana.groups.createGroup(
      ana.profile,
      'Bajas',
      '',
      [{ id: USER.bruno }, { id: USER.diego }],
      null,
    );
    const project = group.project_id!;
    sql(
      `update app_project_members set role = 'editor' where project_id = '${project}' and user_id = '${USER.bruno}'`,
    );

    const failing = failRequests(
      (url, m) => m === 'DELETE' && url.includes('/rest/v1/chat_thread_members') && url.includes(USER.bruno),
    );
    await expect(
      ana.members.removeMember(ana.profile, group, USER.bruno, 'Bruno Díaz'),
    ).rejects.toMatchObject({
      message: 'injected failure',
    });
    failing.restore();
    expect(projectMembers(project)).toEqual([`${USER.ana}:owner`, `${USER.bruno}:member`]);
    expect(memberRows(group.id)).toContain(`${USER.bruno}:`);

    await ana.members.removeMember(ana.profile, group, USER.bruno, 'Bruno Díaz');
    await ana.members.removeMember(ana.profile, group, USER.diego, '');
    expect(projectMembers(project)).toEqual([`${USER.ana}:owner`]);
    expect(memberRows(group.id)).toEqual([`${USER.ana}:`]);
    expect(systemMessages(group.id).slice(1)).toEqual([
      `Ana Torres quitó a Bruno Díaz del grupo|{"action": "member_removed", "target_user_id": "${USER.bruno}", "target_user_name": "Bruno Díaz"}`,
      `Ana Torres quitó a  del grupo|{"action": "member_removed", "target_user_id": "${USER.diego}", "target_user_name": "Ana Torres"}`,
    ]);

    await ana.groupEditing.leaveGroup(ana.profile, group);
    expect(memberRows(group.id)).toEqual(['']);
    expect(projectMembers(project)).toEqual([]);
    // The notice of leaving is written although the member row is already gone.
    expect(systemMessages(group.id).at(-1)).toBe(
      `Ana Torres salió del grupo|{"action": "member_left", "target_user_id": "${USER.ana}", "target_user_name": "Ana Torres"}`,
    );
  });
});

describe('screens', () => {
  it('opens a personal chat when the group name is blank', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const { people, clients } = await ana.groupEditing.loadNewConversation(ana.profile);
    const bruno = people.find((p) => p.id === USER.bruno)!;
    expect(clients.map((c) => c.name)).toContain(CLIENT_MIRAMAR.name);
    const thread = await ana.groupEditing.startConversation(ana.profile, {
      groupName: '   ',
      description: '',
      people: [bruno],
      client: null,
    });
    expect(thread.id).toBe(THREAD(2));
  });

  it('saves what it can and names who could not be removed', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const group = await ana.groups.createGroup(
      ana.profile,
      'Edición',
      '',
      [{ id: USER.bruno }, { id: USER.diego }],
      null,
    );
    const editor = await ana.groupEditing.loadGroupEditor(ana.profile, group, 'Persona');
    expect(editor.people.map((p) => p.id)).toContain(USER.diego); // an outsider, shown as a member
    expect(editor.chosenIds.sort()).toEqual([USER.bruno, USER.diego].sort());

    const failing = failRequests(
      (url, m) => m === 'DELETE' && url.includes('/rest/v1/chat_thread_members') && url.includes(USER.diego),
    );
    const outcome = await ana.groupEditing.saveGroupEdits(
      ana.profile,
      group,
      {
        name: ' Edición 2 ',
        description: 'nueva',
        clientId: CLIENT_MIRAMAR.id,
        chosenIds: [USER.carla],
        people: editor.people,
      },
      'Persona',
    );
    failing.restore();
    expect(outcome).toEqual({
      kind: 'partial',
      saved: ['name', 'client'],
      added: ['Carla Ruiz'],
      removed: ['Bruno Díaz'],
      addFailed: [],
      removeFailed: ['Diego Mena'],
    });
    expect(memberRows(group.id)).toEqual([`${USER.ana}:`, `${USER.carla}:`, `${USER.diego}:${COMPANY_B}`]);
    expect(await ana.groups.getProjectClient(group)).toBe(CLIENT_MIRAMAR.id);
    expect(sql(`select name || '|' || description from chat_threads where id = '${group.id}'`)).toBe(
      'Edición 2|nueva',
    );
    expect(
      await ana.groupEditing.saveGroupEdits(
        ana.profile,
        group,
        { ...editor, name: ' ', description: '', clientId: null, chosenIds: [] },
        'Persona',
      ),
    ).toEqual({ kind: 'missing-name' });
  });
});
