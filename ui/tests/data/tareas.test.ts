// Tasks against the local backend: actions with their rules and notices, task chats, creation for a
// colleague or by e-mail, positions in a project, transcription parts, my tasks and the report rows.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearFaults, injectFault, recordCalls, testControl } from './chat';
import { COMPANY_A, COMPANY_B, EMAIL, THREAD, USER, signedInAs, sql } from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(async () => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  await clearFaults();
});
// Every test here writes tasks, chats and notices: leave the seed as the next suite expects it.
afterAll(async () => {
  await testControl('POST', 'reset');
});

async function tasksAs(email: string) {
  const layer = await signedInAs(email);
  return { ...layer, tareas: await import('../../data/tareas') };
}
type Tasks = Awaited<ReturnType<typeof tasksAs>>;

const PAIR_THREAD = THREAD(1); // Ana–Carla
const FARO_THREAD = THREAD(4);
const FARO_PROJECT = 'f1000000-0000-4000-8000-000000000001';
const TRANSCRIPTION = 'b0000000-0000-4000-8000-000000000007';
const NORTH_TASK = 'b0000000-0000-4000-8000-000000000009';

interface Arranged {
  creator: string;
  assignee: string | null;
  status?: string;
  approval?: boolean;
  thread?: string;
  source?: string;
}

/** A task made behind the page's back, in the Ana–Carla conversation unless told otherwise. */
function arrangeTask(a: Arranged): string {
  const id = crypto.randomUUID();
  const status = a.status ?? 'pending';
  sql(
    `insert into app_tasks (id, institution_id, user_id, user_responsability_id, thread_id, source_type, name,
                            status, working, finalized, requires_approval)
     values ('${id}', '${COMPANY_A}', '${a.creator}', ${a.assignee ? `'${a.assignee}'` : 'null'},
             '${a.thread ?? PAIR_THREAD}', '${a.source ?? 'chat'}', 'Tarea ${id.slice(0, 8)}', '${status}',
             ${status === 'working'}, ${status === 'finalized'}, ${a.approval ?? false})`,
  );
  return id;
}

const taskRow = (id: string) =>
  JSON.parse(
    sql(`select row_to_json(t) from (select status, working, finalized, approved_by, rejection_note,
           completion_note, sent_for_approval_by from app_tasks where id = '${id}') t`) || 'null',
  ) as Record<string, unknown> | null;

/** The notices about a task: one per conversation it was written to. */
const noticesOf = (taskId: string) =>
  JSON.parse(
    sql(
      `select coalesce(json_agg(c.context_type || '|' || (m.metadata->>'action') || '|' || m.content
                                  order by c.context_type), '[]')
           from chat_messages m join chat_threads c on c.id = m.thread_id
          where m.message_type = 'system' and m.metadata->>'task_id' = '${taskId}'`,
    ),
  ) as string[];

async function taskFor(who: Tasks, id: string) {
  const rows = await who.tareas.listConversationTasks(
    { id: PAIR_THREAD, institution_id: COMPANY_A, context_type: 'personal', context_id: null, name: null },
    who.profile,
  );
  return (
    rows.find((t) => t.id === id) ??
    (JSON.parse(sql(`select row_to_json(t) from app_tasks t where id = '${id}'`)) as never)
  );
}

describe('task actions', () => {
  type Who = 'ana' | 'carla' | 'bruno';
  const cases: {
    what: string;
    task: Arranged;
    by: Who;
    action: import('../../data/tareas').TaskAction;
    note?: string;
    status?: string;
    error?: string;
    notice?: string;
  }[] = [
    {
      what: 'the assignee finalizing a task that needs approval sends it',
      task: { creator: USER.ana, assignee: USER.carla, status: 'working', approval: true },
      by: 'carla',
      action: 'finalize',
      note: 'Listo',
      status: 'waiting_approval',
      notice: 'request_approval|Carla Ruiz envió la tarea a aprobación: "%"\nListo',
    },
    {
      what: 'a creator who is also the assignee finalizes directly',
      task: { creator: USER.ana, assignee: USER.ana, status: 'working', approval: true },
      by: 'ana',
      action: 'finalize',
      note: 'Hecho',
      status: 'finalized',
      notice: 'finalize|Ana Torres finalizó la tarea: "%"\nHecho',
    },
    {
      what: 'the creator approves',
      task: { creator: USER.ana, assignee: USER.carla, status: 'waiting_approval', approval: true },
      by: 'ana',
      action: 'approve',
      status: 'finalized',
      notice: 'approve|Ana Torres aprobó como finalizada la tarea: "%"',
    },
    {
      what: 'the creator rejects with a note',
      task: { creator: USER.ana, assignee: USER.carla, status: 'waiting_approval', approval: true },
      by: 'ana',
      action: 'reject',
      note: 'Falta la portada',
      status: 'working',
      notice: 'reject|Ana Torres rechazó y devolvió a trabajando la tarea: "%"\nFalta la portada',
    },
    {
      what: 'the assignee takes back the request',
      task: { creator: USER.ana, assignee: USER.carla, status: 'waiting_approval', approval: true },
      by: 'carla',
      action: 'cancel_approval',
      status: 'working',
      notice: 'cancel_approval|Carla Ruiz canceló el envío a aprobación de la tarea: "%"',
    },
    {
      what: 'an unknown status still finalizes',
      task: { creator: USER.carla, assignee: USER.bruno, status: 'blocked' },
      by: 'carla',
      action: 'finalize',
      note: 'Cerrada',
      status: 'finalized',
    },
    {
      what: 'the assignee starts',
      task: { creator: USER.ana, assignee: USER.carla },
      by: 'carla',
      action: 'start',
      status: 'working',
      notice: 'start|Carla Ruiz inició la tarea: "%"',
    },
    {
      what: 'reactivating an abandoned task',
      task: { creator: USER.ana, assignee: USER.carla, status: 'abandoned' },
      by: 'carla',
      action: 'reactivate',
      status: 'pending',
    },
    {
      what: 'the assignee cannot approve',
      task: { creator: USER.ana, assignee: USER.carla, status: 'waiting_approval', approval: true },
      by: 'carla',
      action: 'approve',
      error: 'permission',
    },
    {
      what: 'the creator cannot take back the request',
      task: { creator: USER.ana, assignee: USER.carla, status: 'waiting_approval', approval: true },
      by: 'ana',
      action: 'cancel_approval',
      error: 'permission',
    },
    {
      what: 'approving a working task',
      task: { creator: USER.ana, assignee: USER.carla, status: 'working', approval: true },
      by: 'ana',
      action: 'approve',
      error: 'state',
    },
    {
      what: 'reactivating a pending task',
      task: { creator: USER.ana, assignee: USER.carla },
      by: 'ana',
      action: 'reactivate',
      error: 'state',
    },
    {
      what: 'a colleague who is not involved',
      task: { creator: USER.ana, assignee: USER.carla, status: 'working' },
      by: 'bruno',
      action: 'finalize',
      note: 'x',
      error: 'permission',
    },
    {
      what: 'finalizing without a note',
      task: { creator: USER.ana, assignee: USER.carla, status: 'working' },
      by: 'carla',
      action: 'finalize',
      note: '   ',
      error: 'required',
    },
    {
      what: 'a transcription task',
      task: { creator: USER.ana, assignee: USER.ana, source: 'velmo_transcribe' },
      by: 'ana',
      action: 'start',
      error: 'transcribe-use-parts',
    },
  ];

  it.each(cases)('$what', async (c) => {
    const id = arrangeTask(c.task);
    const who = await tasksAs(EMAIL[c.by]);
    const task = await taskFor(who, id);
    const before = taskRow(id);
    const run = who.tareas.runTaskAction(who.profile, { id: PAIR_THREAD }, task, c.action, c.note ?? '');
    if (c.error) {
      await expect(run).rejects.toThrow(c.error);
      expect(taskRow(id)).toEqual(before);
      expect(noticesOf(id)).toEqual([]);
      return;
    }
    await run;
    expect(taskRow(id)?.status).toBe(c.status);
    const notices = noticesOf(id);
    // One in the conversation, one in the task's own chat.
    expect(notices.map((n) => n.split('|')[0])).toEqual(['personal', 'task']);
    if (c.notice) {
      const expected = c.notice.replace('%', `Tarea ${id.slice(0, 8)}`);
      expect(notices.map((n) => n.slice(n.indexOf('|') + 1))).toEqual([expected, expected]);
    }
  });

  it('records the actor of each approval step and pushes to the side whose turn it is', async () => {
    await testControl('DELETE', 'pushes');
    const id = arrangeTask({ creator: USER.ana, assignee: USER.carla, status: 'working', approval: true });
    const carla = await tasksAs(EMAIL.carla);
    await carla.tareas.runTaskAction(
      carla.profile,
      { id: PAIR_THREAD },
      await taskFor(carla, id),
      'finalize',
      'Ya',
    );
    expect(taskRow(id)).toMatchObject({ sent_for_approval_by: USER.carla, completion_note: 'Ya' });
    const ana = await tasksAs(EMAIL.ana);
    await ana.tareas.runTaskAction(ana.profile, { id: PAIR_THREAD }, await taskFor(ana, id), 'approve');
    expect(taskRow(id)).toMatchObject({ status: 'finalized', finalized: true, approved_by: USER.ana });
    const mine = async () => {
      const pushes = (await (await testControl('GET', 'pushes')).json()) as {
        body: { task_id?: string; target_user_id?: string; action?: string };
      }[];
      return pushes.filter((p) => p.body.task_id === id).map((p) => [p.body.action, p.body.target_user_id]);
    };
    // Pushes go out without being awaited.
    await vi.waitFor(async () => expect(await mine()).toHaveLength(2));
    expect(await mine()).toEqual([
      ['sent_for_approval', USER.ana],
      ['approved', USER.carla],
    ]);
  });
});

describe('the backend refuses what the interface would not offer', () => {
  const update = async (email: string, id: string, change: Record<string, unknown>) => {
    const who = await tasksAs(email);
    return who.client.backendClient().from('app_tasks').update(change).eq('id', id).select('id');
  };

  it.each([
    [
      'a colleague not involved finalizes',
      'bruno',
      'working',
      false,
      { status: 'finalized', finalized: true },
      '42501',
    ],
    [
      'the assignee approves',
      'carla',
      'waiting_approval',
      true,
      { status: 'finalized', approved_by: USER.carla },
      '42501',
    ],
    [
      'the creator takes back the request',
      'ana',
      'waiting_approval',
      true,
      { status: 'working', sent_for_approval_at: null },
      '42501',
    ],
    [
      'the assignee sends a task that needs no approval',
      'carla',
      'working',
      false,
      { status: 'waiting_approval' },
      '42501',
    ],
    [
      'the creator approves as somebody else',
      'ana',
      'waiting_approval',
      true,
      { status: 'finalized', approved_by: USER.carla },
      '42501',
    ],
    ['a finished task jumps to working', 'ana', 'finalized', false, { status: 'working' }, '23514'],
  ] as const)('%s', async (_what, by, status, approval, change, code) => {
    const id = arrangeTask({ creator: USER.ana, assignee: USER.carla, status, approval });
    const before = taskRow(id);
    const { error } = await update(EMAIL[by], id, change);
    expect(error?.code).toBe(code);
    expect(taskRow(id)).toEqual(before);
  });

  it('lets any colleague renumber, but another company sees and changes nothing', async () => {
    const id = arrangeTask({ creator: USER.ana, assignee: USER.carla });
    expect((await update(EMAIL.bruno, id, { sort_order: 9 })).data).toEqual([{ id }]);
    expect((await update(EMAIL.diego, id, { status: 'abandoned', sort_order: 1 })).data).toEqual([]);
    expect(sql(`select status || ' ' || sort_order from app_tasks where id = '${id}'`)).toBe('pending 9');
  });

  it('acting on another company’s task fails and writes nothing', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const north = JSON.parse(
      sql(`select row_to_json(t) from app_tasks t where id = '${NORTH_TASK}'`),
    ) as never;
    // Ana claims to be its creator: the page's own check passes, the backend does not show her the task.
    const forged = { ...(north as object), user_id: USER.ana } as never;
    await expect(
      ana.tareas.runTaskAction(ana.profile, { id: PAIR_THREAD }, forged, 'start'),
    ).rejects.toMatchObject({
      code: 'PGRST116',
    });
    expect(sql(`select status from app_tasks where id = '${NORTH_TASK}'`)).toBe('pending');
    expect(noticesOf(NORTH_TASK)).toEqual([]);
  });

  it.each([
    ['an assignee of another company', { user_responsability_id: USER.diego }],
    ['a conversation she is not in', { thread_id: THREAD(6) }],
    ['a task born finished', { status: 'finalized', finalized: true }],
    ['a transcription task', { source_type: 'velmo_transcribe' }],
  ])('a new task may not name %s', async (_what, change) => {
    const ana = await tasksAs(EMAIL.ana);
    const id = crypto.randomUUID();
    const { error } = await ana.client
      .backendClient()
      .from('app_tasks')
      .insert({
        id,
        institution_id: COMPANY_A,
        user_id: USER.ana,
        user_responsability_id: USER.carla,
        thread_id: PAIR_THREAD,
        name: 'x',
        ...change,
      });
    expect(error?.code).toBe('42501');
    expect(sql(`select count(*) from app_tasks where id = '${id}'`)).toBe('0');
  });

  it('nobody takes the chat of a task they cannot see, nor brings outsiders into one', async () => {
    const diego = await tasksAs(EMAIL.diego);
    const squat = await diego.client
      .backendClient()
      .from('chat_threads')
      .insert({ context_type: 'task', context_id: TRANSCRIPTION, institution_id: COMPANY_B, name: 'x' });
    expect(squat.error?.code).toBe('42501');

    const id = arrangeTask({ creator: USER.ana, assignee: USER.carla });
    const ana = await tasksAs(EMAIL.ana);
    const chat = await ana.tareas.openTaskChat(ana.profile, await taskFor(ana, id));
    const outsider = await ana.client
      .backendClient()
      .from('chat_thread_members')
      .insert({ thread_id: chat.id, user_id: USER.bruno });
    expect(outsider.error?.code).toBe('42501');
  });
});

describe('task chats', () => {
  it('are made on first opening with the task’s people, and found afterwards', async () => {
    const id = arrangeTask({ creator: USER.ana, assignee: USER.carla });
    const ana = await tasksAs(EMAIL.ana);
    const task = await taskFor(ana, id);
    const chat = await ana.tareas.openTaskChat(ana.profile, task);
    expect(chat).toMatchObject({
      context_type: 'task',
      context_id: id,
      institution_id: COMPANY_A,
      name: task.name,
    });
    const carla = await tasksAs(EMAIL.carla);
    expect((await carla.tareas.openTaskChat(carla.profile, task)).id).toBe(chat.id);
    expect(
      sql(
        `select string_agg(user_id::text, ',' order by user_id) from chat_thread_members where thread_id = '${chat.id}'`,
      ),
    ).toBe([USER.ana, USER.carla].sort().join(','));
    expect(sql(`select count(*) from chat_threads where context_id = '${id}'`)).toBe('1');
  });

  it('record a member of another company as external', async () => {
    const id = crypto.randomUUID();
    sql(
      `insert into app_tasks (id, institution_id, creator_institution_id, user_id, user_responsability_id, thread_id, name)
       values ('${id}', '${COMPANY_B}', '${COMPANY_A}', '${USER.ana}', '${USER.diego}', '${THREAD(11)}', 'Cruzada')`,
    );
    const ana = await tasksAs(EMAIL.ana);
    const chat = await ana.tareas.openTaskChat(ana.profile, {
      id,
      name: 'Cruzada',
      user_id: USER.ana,
      user_responsability_id: USER.diego,
    });
    expect(
      sql(
        `select external_institution_id from chat_thread_members where thread_id = '${chat.id}' and user_id = '${USER.diego}'`,
      ),
    ).toBe(COMPANY_B);
  });
});

describe('creating tasks', () => {
  it('puts a project task last after renumbering the unsectioned ones', async () => {
    const project = crypto.randomUUID();
    const thread = crypto.randomUUID();
    sql(
      `insert into app_projects (id, institution_id, user_id, name) values ('${project}', '${COMPANY_A}', '${USER.ana}', 'P');
       insert into chat_threads (id, institution_id, context_type, context_id, name, project_id)
         values ('${thread}', '${COMPANY_A}', 'project', '${project}', 'Proyecto P', '${project}');
       insert into chat_thread_members (thread_id, user_id) values ('${thread}', '${USER.ana}'), ('${thread}', '${USER.carla}');
       insert into app_tasks (institution_id, user_id, project_id, thread_id, name, sort_order, deadline, created_at, section_id) values
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'sin nada vieja', null, null, now() - interval '3 days', null),
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'sin nada nueva', null, null, now() - interval '1 day', null),
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'plazo', null, now() + interval '1 day', now(), null),
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'puesta 7', 7, null, now(), null),
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'puesta 2', 2, null, now(), null),
         ('${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'en sección', 0, null, now(), gen_random_uuid())`,
    );
    const ana = await tasksAs(EMAIL.ana);
    const threadRow = {
      id: thread,
      institution_id: COMPANY_A,
      context_type: 'project' as const,
      context_id: project,
      name: 'Proyecto P',
      project_id: project,
    };
    await testControl('DELETE', 'pushes');
    const id = await ana.tareas.createTask(ana.profile, threadRow, '  Nueva  ', USER.carla);
    expect(
      sql(`select string_agg(name || ':' || sort_order, ', ' order by sort_order) from app_tasks
            where project_id = '${project}' and section_id is null`),
    ).toBe('puesta 2:0, puesta 7:1, plazo:2, sin nada nueva:3, sin nada vieja:4, Nueva:5');
    expect(
      sql(`select sort_order from app_tasks where project_id = '${project}' and section_id is not null`),
    ).toBe('0');
    expect(
      JSON.parse(
        sql(
          `select row_to_json(t) from (select name, source_type, source_label, status, user_responsability_id, thread_id from app_tasks where id = '${id}') t`,
        ),
      ),
    ).toEqual({
      name: 'Nueva',
      source_type: 'chat',
      source_label: 'Proyecto P',
      status: 'pending',
      user_responsability_id: USER.carla,
      thread_id: thread,
    });
    await vi.waitFor(async () => {
      const pushes = (await (await testControl('GET', 'pushes')).json()) as {
        body: { task_id?: string; action?: string };
      }[];
      expect(pushes.filter((p) => p.body.task_id === id).map((p) => p.body.action)).toEqual(['assigned']);
    });
    // The new task shows in the project's conversation.
    const listed = await ana.tareas.listConversationTasks(threadRow, ana.profile);
    expect(listed.map((t) => t.id)).toContain(id);
  });

  const faro = {
    id: FARO_THREAD,
    institution_id: COMPANY_A,
    context_type: 'project' as const,
    context_id: FARO_PROJECT,
    name: '[Hotel Miramar] Proyecto Faro',
    project_id: FARO_PROJECT,
  };
  const pair = {
    id: PAIR_THREAD,
    institution_id: COMPANY_A,
    context_type: 'personal' as const,
    context_id: null,
    name: null,
  };

  it.each([
    ['nobody with that address', 'Luis.Nuevo@Example.test ', 'correo', null, COMPANY_A, null],
    ['a colleague', 'carla@velmo.test', 'velmo', USER.carla, COMPANY_A, null],
    ['a person of another company', 'diego@velmo.test', 'velmo', USER.diego, COMPANY_B, COMPANY_A],
  ])('by e-mail for %s', async (_what, email, destino, assignee, company, creatorCompany) => {
    const ana = await tasksAs(EMAIL.ana);
    const made = await ana.tareas.createTaskByEmail(ana.profile, pair, 'Firmar', ' Luis ', email);
    expect(made.destino).toBe(destino);
    expect(
      JSON.parse(
        sql(
          `select row_to_json(t) from (select user_responsability_id, institution_id, creator_institution_id from app_tasks where id = '${made.id}') t`,
        ),
      ),
    ).toEqual({
      user_responsability_id: assignee,
      institution_id: company,
      creator_institution_id: creatorCompany,
    });
    expect(
      sql(`select coalesce(email, '') from velmo_platform.external_assignees where task_id = '${made.id}'`),
    ).toBe(destino === 'correo' ? 'luis.nuevo@example.test' : '');
  });

  it('a repeated submit with the same id makes one task', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const id = crypto.randomUUID();
    const first = await ana.tareas.createTaskByEmail(
      ana.profile,
      faro,
      'Medir',
      'Luis',
      'luis.dos@example.test',
      id,
    );
    const second = await ana.tareas.createTaskByEmail(
      ana.profile,
      faro,
      'Medir',
      'Luis',
      'luis.dos@example.test',
      id,
    );
    expect(second).toEqual(first);
    expect(sql(`select count(*) from app_tasks where id = '${id}'`)).toBe('1');
    expect(sql(`select count(*) from velmo_platform.external_assignees where task_id = '${id}'`)).toBe('1');
    // Its row in the conversation, once.
    expect(
      sql(
        `select count(*) from chat_messages where message_type = 'task' and metadata->>'task_id' = '${id}'`,
      ),
    ).toBe('1');
  });

  it('a refused invitation takes the task away again; other failures keep it', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const refused = crypto.randomUUID();
    // A name over the platform's limit: a real 422.
    await expect(
      ana.tareas.createTaskByEmail(
        ana.profile,
        pair,
        'Firmar',
        'L'.repeat(201),
        'luis.tres@example.test',
        refused,
      ),
    ).rejects.toMatchObject({ message: 'velmo-api', status: 422 });
    expect(sql(`select count(*) from app_tasks where id = '${refused}'`)).toBe('0');

    const kept = crypto.randomUUID();
    await injectFault({
      path: `/platform/tasks/${kept}/external-assignee`,
      count: 1,
      action: 'status',
      status: 503,
    });
    await expect(
      ana.tareas.createTaskByEmail(ana.profile, pair, 'Firmar', 'Luis', 'luis.tres@example.test', kept),
    ).rejects.toMatchObject({ status: 503 });
    expect(sql(`select count(*) from app_tasks where id = '${kept}'`)).toBe('1');
  });

  it.each([
    ['no at sign', 'luis.example.test', 'Luis', 'Firmar'],
    ['two at signs', 'luis@ex@ample.test', 'Luis', 'Firmar'],
    ['a blank inside', 'luis ortega@example.test', 'Luis', 'Firmar'],
    ['a one-letter ending', 'luis@example.t', 'Luis', 'Firmar'],
    ['no person name', 'luis@example.test', '  ', 'Firmar'],
    ['no task name', 'luis@example.test', 'Luis', ' '],
  ])('refuses %s before any request', async (_what, email, person, name) => {
    const ana = await tasksAs(EMAIL.ana);
    const calls = recordCalls();
    await expect(ana.tareas.createTaskByEmail(ana.profile, pair, name, person, email)).rejects.toThrow(
      'required',
    );
    expect(calls.seen).toEqual([]);
  });

  it('an answer without the fields of an account creates nothing', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.endsWith('/tasks/external/resolve')) return realFetch(input, init);
      const body = { email: 'x@example.test', account: { kind: 'same_company' } };
      return Promise.resolve(new Response(JSON.stringify(body), { status: 200 }));
    });
    const id = crypto.randomUUID();
    await expect(
      ana.tareas.createTaskByEmail(ana.profile, pair, 'Firmar', 'Luis', 'x@example.test', id),
    ).rejects.toThrow('velmo-api');
    expect(sql(`select count(*) from app_tasks where id = '${id}'`)).toBe('0');
  });
});

describe('transcription parts', () => {
  it('lists the parts with the user’s own marked, and completes hers once', async () => {
    const carla = await tasksAs(EMAIL.carla);
    const parts = await carla.tareas.listTranscriptionParts(carla.profile, TRANSCRIPTION);
    expect(parts.map((p) => [p.email, p.can_complete, !!p.completed_at])).toEqual([
      ['ana@velmo.test', false, false],
      ['carla@velmo.test', true, false],
      ['luis.ortega@example.test', false, true],
    ]);
    const hers = parts[1]!;
    await carla.tareas.completeTranscriptionPart(carla.profile, hers.id, 'Revisado');
    const after = await carla.tareas.listTranscriptionParts(carla.profile, TRANSCRIPTION);
    expect(after[1]).toMatchObject({ completion_note: 'Revisado' });
    await expect(carla.tareas.completeTranscriptionPart(carla.profile, hers.id, 'otra')).rejects.toThrow(
      'transcribe-409',
    );
    await expect(carla.tareas.completeTranscriptionPart(carla.profile, parts[0]!.id, '')).rejects.toThrow(
      'transcribe-403',
    );
  });

  it('a note of 4,097 characters fails before any request; 4,096 goes through', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const part = '7c000000-0000-4000-8000-000000000001';
    const calls = recordCalls();
    await expect(ana.tareas.completeTranscriptionPart(ana.profile, part, 'ñ'.repeat(4097))).rejects.toThrow(
      'note-too-long',
    );
    expect(calls.seen).toEqual([]);
    await ana.tareas.completeTranscriptionPart(ana.profile, part, '😀'.repeat(4096));
    expect(
      sql(`select char_length(completion_note) from velmo_platform.transcription_parts where id = '${part}'`),
    ).toBe('4096');
  });

  it('another company gets no parts; a list that is not a list is refused', async () => {
    const diego = await tasksAs(EMAIL.diego);
    await expect(diego.tareas.listTranscriptionParts(diego.profile, TRANSCRIPTION)).rejects.toThrow(
      'transcribe-404',
    );
    await expect(
      diego.tareas.completeTranscriptionPart(diego.profile, '7c000000-0000-4000-8000-000000000012', ''),
    ).rejects.toThrow('transcribe-404');
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.includes('/transcribe/')) return realFetch(input, init);
      return Promise.resolve(new Response('{"parts":[]}', { status: 200 }));
    });
    await expect(diego.tareas.listTranscriptionParts(diego.profile, TRANSCRIPTION)).rejects.toThrow(
      'transcribe-response',
    );
  });
});

describe('lists', () => {
  it('my tasks: assigned, made by me and transcriptions I take part in, newest first, active only', async () => {
    const carla = await tasksAs(EMAIL.carla);
    const mine = await carla.tareas.listMyTasks(carla.profile);
    const ids = mine.map((t) => t.id);
    const expected = sql(
      `select string_agg(id::text, ',' order by created_at desc, id) from app_tasks
        where active and (user_responsability_id = '${USER.carla}' or user_id = '${USER.carla}'
              or (source_type = 'velmo_transcribe' and '${USER.carla}' = any (transcribe_participant_user_ids)))`,
    ).split(',');
    expect(ids).toEqual(expected);
    expect(ids).toContain(TRANSCRIPTION);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('a conversation shows its own tasks, a project’s and the pair’s; another company sees none', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const faro = await ana.tareas.listConversationTasks(
      {
        id: FARO_THREAD,
        institution_id: COMPANY_A,
        context_type: 'project',
        context_id: FARO_PROJECT,
        name: 'Faro',
      },
      ana.profile,
    );
    expect(faro.map((t) => t.id)).toEqual(
      sql(
        `select string_agg(id::text, ',' order by id) from app_tasks
          where active and (thread_id = '${FARO_THREAD}' or project_id = '${FARO_PROJECT}')`,
      ).split(','),
    );
    const pairTasks = await ana.tareas.listConversationTasks(
      {
        id: PAIR_THREAD,
        institution_id: COMPANY_A,
        context_type: 'personal',
        context_id: [USER.ana, USER.carla].sort().join('-'),
        name: null,
      },
      ana.profile,
    );
    // Tasks one of the two asked of the other come along wherever they were made.
    expect(pairTasks.map((t) => t.id)).toContain('b0000000-0000-4000-8000-000000000008');
    expect(
      pairTasks.every(
        (t) =>
          t.thread_id === PAIR_THREAD ||
          [t.user_id, t.user_responsability_id].sort().join() === [USER.ana, USER.carla].sort().join(),
      ),
    ).toBe(true);

    const diego = await tasksAs(EMAIL.diego);
    expect(
      await diego.tareas.listConversationTasks(
        {
          id: FARO_THREAD,
          institution_id: COMPANY_A,
          context_type: 'project',
          context_id: FARO_PROJECT,
          name: 'Faro',
        },
        diego.profile,
      ),
    ).toEqual([]);
  });

  it('reads every page', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const faro = {
      id: FARO_THREAD,
      institution_id: COMPANY_A,
      context_type: 'project' as const,
      context_id: FARO_PROJECT,
      name: 'Faro',
    };
    const whole = await ana.tareas.listConversationTasks(faro, ana.profile);
    expect((await ana.tareas.listConversationTasks(faro, ana.profile, 2)).map((t) => t.id)).toEqual(
      whole.map((t) => t.id),
    );
  });
});

describe('the report', () => {
  const faro = {
    id: FARO_THREAD,
    institution_id: COMPANY_A,
    context_type: 'project' as const,
    context_id: FARO_PROJECT,
    name: 'Faro',
    project_id: FARO_PROJECT,
  };

  /** A project of its own with tasks at fixed dates, so that ranges select known rows. */
  function reportProject() {
    const project = crypto.randomUUID();
    const thread = crypto.randomUUID();
    sql(
      `insert into app_projects (id, institution_id, user_id, name) values ('${project}', '${COMPANY_A}', '${USER.ana}', 'R');
       insert into chat_threads (id, institution_id, context_type, context_id, name, project_id)
         values ('${thread}', '${COMPANY_A}', 'project', '${project}', 'R', '${project}');
       insert into chat_thread_members (thread_id, user_id) values ('${thread}', '${USER.ana}');
       insert into app_tasks (institution_id, user_id, user_responsability_id, project_id, thread_id, name, code, status,
                              working, finalized, finalized_at, start_date, end_date, deadline, active, created_at) values
         ('${COMPANY_A}', '${USER.ana}', '${USER.carla}', '${project}', '${thread}', 'r1', 'R1', 'pending', false, false, null,
          '2020-03-10', '2020-03-20', null, true, '2020-01-01T00:00:01Z'),
         ('${COMPANY_A}', '${USER.ana}', '${USER.carla}', '${project}', '${thread}', 'r2', 'R2', 'pending', true, false, null,
          null, null, '2020-03-05T12:00:00Z', true, '2020-01-01T00:00:02Z'),
         ('${COMPANY_A}', '${USER.ana}', '${USER.carla}', '${project}', '${thread}', 'r3', 'R3', 'working', false, true,
          '2020-03-08T12:00:00Z', '2020-03-01', '2020-03-08', null, true, '2020-01-01T00:00:03Z'),
         ('${COMPANY_A}', '${USER.ana}', null, '${project}', '${thread}', 'r4', 'R4', 'abandoned', false, false, null,
          null, null, null, true, '2020-01-01T00:00:04Z'),
         ('${COMPANY_A}', '${USER.ana}', null, '${project}', '${thread}', 'r5', 'R5', 'pending', false, false, null,
          '2020-03-05', '2020-03-05', null, false, '2020-01-01T00:00:05Z')`,
    );
    return {
      id: thread,
      institution_id: COMPANY_A,
      context_type: 'project' as const,
      context_id: project,
      name: 'R',
      project_id: project,
    };
  }

  it.each([
    [
      'everything active',
      { mode: 'all' as const },
      ['R1:pending', 'R2:working', 'R3:finalized', 'R4:abandoned'],
    ],
    [
      'planned in the first days of March',
      { mode: 'planned' as const, from: '2020-03-01', to: '2020-03-09' },
      ['R2:working', 'R3:finalized'],
    ],
    [
      'completed on the 8th',
      { mode: 'completed' as const, from: '2020-03-08', to: '2020-03-08' },
      ['R3:finalized'],
    ],
    ['a range back to front', { mode: 'planned' as const, from: '2020-03-20', to: '2020-03-01' }, []],
    ['a range that is not dates', { mode: 'completed' as const, from: '8/3/2020', to: '2020-03-09' }, []],
  ])('%s', async (_what, range, rows) => {
    const ana = await tasksAs(EMAIL.ana);
    const report = await ana.tareas.loadTaskReport(reportProject(), range);
    expect(report.tasks.map((t) => `${t.code}:${t.status}`)).toEqual(rows);
  });

  it("holds only what the reader may read: a task chat's texts for its members, nothing for another company", async () => {
    const project = crypto.randomUUID();
    const thread = crypto.randomUUID();
    const [t1, t2, c1, c2] = [
      crypto.randomUUID(),
      crypto.randomUUID(),
      crypto.randomUUID(),
      crypto.randomUUID(),
    ];
    sql(
      `insert into app_projects (id, institution_id, user_id, name) values ('${project}', '${COMPANY_A}', '${USER.ana}', 'L');
       insert into chat_threads (id, institution_id, context_type, context_id, name, project_id) values
         ('${thread}', '${COMPANY_A}', 'project', '${project}', 'L', '${project}');
       insert into chat_thread_members (thread_id, user_id) values ('${thread}', '${USER.ana}'), ('${thread}', '${USER.carla}');
       insert into app_tasks (id, institution_id, user_id, project_id, thread_id, name, created_at) values
         ('${t1}', '${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'l1', '2020-01-01T00:00:01Z'),
         ('${t2}', '${COMPANY_A}', '${USER.ana}', '${project}', '${thread}', 'l2', '2020-01-01T00:00:02Z');
       insert into chat_threads (id, institution_id, context_type, context_id, name) values
         ('${c1}', '${COMPANY_A}', 'task', '${t1}', 'l1'), ('${c2}', '${COMPANY_A}', 'task', '${t2}', 'l2');
       insert into chat_thread_members (thread_id, user_id) values
         ('${c1}', '${USER.ana}'), ('${c1}', '${USER.carla}'), ('${c2}', '${USER.ana}');
       insert into app_task_comments (task_id, author_name, content_text, created_at) values
         ('${t2}', 'Ana', 'comentario', '2020-02-01T00:00:00Z');
       insert into chat_messages (thread_id, sender_name, content, created_at) values
         ('${c1}', 'Carla', 'en el chat de los dos', '2020-02-02T00:00:00Z'),
         ('${c2}', 'Ana', 'solo para Ana', '2020-02-03T00:00:00Z')`,
    );
    const hilo = {
      id: thread,
      institution_id: COMPANY_A,
      context_type: 'project' as const,
      context_id: project,
      name: 'L',
      project_id: project,
    };
    const leido = async (email: string) => {
      const r = await (await tasksAs(email)).tareas.loadTaskReport(hilo, { mode: 'all' });
      return [
        r.tasks.map((t) => t.name),
        r.comments.map((c) => `${c.task_id === t1 ? 'l1' : 'l2'}:${c.content_text}`),
      ];
    };
    expect(await leido(EMAIL.ana)).toEqual([
      ['l1', 'l2'],
      ['l2:comentario', 'l1:en el chat de los dos', 'l2:solo para Ana'],
    ]);
    expect(await leido(EMAIL.carla)).toEqual([
      ['l1', 'l2'],
      ['l2:comentario', 'l1:en el chat de los dos'],
    ]);
    expect(await leido(EMAIL.diego)).toEqual([[], []]);
  });

  it('gathers comments and task-chat texts in time order, and names the assignees', async () => {
    const ana = await tasksAs(EMAIL.ana);
    const report = await ana.tareas.loadTaskReport(faro, { mode: 'all' });
    const planos = report.comments.filter((c) => c.task_id === 'b0000000-0000-4000-8000-000000000002');
    expect(planos.map((c) => c.content_text)).toEqual(
      sql(
        `select string_agg(x, '|' order by at, id) from (
           select content_text x, created_at at, id from app_task_comments where task_id = 'b0000000-0000-4000-8000-000000000002'
           union all
           select content, m.created_at, m.id from chat_messages m join chat_threads c on c.id = m.thread_id
            where c.context_type = 'task' and c.context_id = 'b0000000-0000-4000-8000-000000000002'
              and m.message_type = 'text' and coalesce(m.metadata->>'uploading', 'false') <> 'true') s`,
      ).split('|'),
    );
    expect(report.names.get(USER.carla)).toBe('Carla Ruiz');
  });
});
