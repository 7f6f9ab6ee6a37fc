/**
 * Tasks and projects: the tasks of a conversation and the user's own, creating them (for a colleague or
 * anyone by e-mail), moving them through their states with the notices that tell the conversation, task
 * chats, the platform's transcription parts, and the rows of the task report.
 */
import { lookupUserCompanies } from './account';
import { PlatformError, accessToken, backendClient, platformPost } from './client';
import { unwrap } from './errors';
import { externalCompany, insertThreadMember, listMembers } from './members';
import type { ChatMessage } from './messages';
import { insertMessageOnce } from './sending';
import { PLATFORM_BASE } from './settings';
import { personalPair, type ChatThread } from './threads';
import type { SessionProfile } from './types';

/** A row of `app_tasks` (backend column names); list reads fill only `TASK_LIST_COLUMNS`. */
export interface AppTask {
  id: string;
  name: string;
  status: string;
  user_id: string | null;
  user_responsability_id: string | null;
  created_at: string;
  thread_id: string | null;
  institution_id: string;
  requires_approval: boolean;
  source_type: string | null;
  transcribe_participant_user_ids: string[] | null;
  creator_institution_id?: string | null;
  project_id?: string | null;
  section_id?: string | null;
  sort_order?: number | null;
  source_id?: string | null;
  source_label?: string | null;
  description?: string;
  code?: string | null;
  deadline?: string | null;
  start_date?: string | null;
  end_date?: string | null;
  is_priority?: boolean;
  is_read?: boolean;
  active?: boolean;
  working?: boolean;
  finalized?: boolean;
  progress_percent?: number;
  finalized_at?: string | null;
  approved_at?: string | null;
  approved_by?: string | null;
  rejected_at?: string | null;
  rejected_by?: string | null;
  sent_for_approval_at?: string | null;
  sent_for_approval_by?: string | null;
  completion_note?: string | null;
  rejection_note?: string | null;
  reactivation_note?: string | null;
}

export const TASK_LIST_COLUMNS =
  'id,name,status,user_id,user_responsability_id,created_at,thread_id,institution_id,requires_approval,source_type,transcribe_participant_user_ids';

export const KNOWN_STATUSES = ['pending', 'working', 'finalized', 'abandoned', 'waiting_approval'] as const;
export type KnownStatus = (typeof KNOWN_STATUSES)[number];

export const TASK_ACTIONS = [
  'approve',
  'reject',
  'cancel_approval',
  'reactivate',
  'pause',
  'start',
  'finalize',
  'abandon',
] as const;
export type TaskAction = (typeof TASK_ACTIONS)[number];

/** The actions that first ask for a note. */
export const NOTE_ACTIONS: ReadonlySet<TaskAction> = new Set(['finalize', 'abandon', 'reject']);

export const TRANSCRIBE_SOURCE = 'velmo_transcribe';
export const NOTE_LIMIT = 4096;

/** A transcription part as the platform describes it. */
export interface TaskPart {
  id: string;
  name: string | null;
  email: string | null;
  can_complete: boolean;
  completed_at: string | null;
  title: string | null;
  context: string | null;
  due_date: string | null;
  deadline: string | null;
  timezone: string | null;
  completion_note: string | null;
}

export type TaskThread = Pick<ChatThread, 'id' | 'institution_id' | 'context_type' | 'context_id' | 'name'> &
  Partial<Pick<ChatThread, 'project_id'>>;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const isUuid = (text: string | null | undefined): text is string => !!text && UUID.test(text);

export const isTranscription = (task: Pick<AppTask, 'source_type'>) => task.source_type === TRANSCRIBE_SOURCE;

const DUPLICATE_KEY = '23505';
const codeOf = (error: unknown) =>
  error && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;

/** A query that can be read in pages: supabase-js builders return themselves from both calls. */
export interface Pageable extends PromiseLike<{ data: unknown; error: unknown }> {
  order(column: string, options?: { ascending?: boolean }): Pageable;
  range(from: number, to: number): Pageable;
}

/** Every row of a query in pages of `pageSize` under the given order, stopping after a short page. */
async function readPages<T>(
  makeQuery: () => Pageable,
  pageSize: number,
  order: readonly (readonly [string, boolean])[],
): Promise<T[]> {
  const rows: T[] = [];
  for (let from = 0; ; from += pageSize) {
    let q = makeQuery();
    for (const [column, ascending] of order) q = q.order(column, { ascending });
    const page = (unwrap(await q.range(from, from + pageSize - 1)) ?? []) as T[];
    rows.push(...page);
    if (page.length < pageSize) return rows;
  }
}

/** Every row of a query, `pageSize` at a time in the order of `id`. */
export function pagedRead<T>(makeQuery: () => Pageable, pageSize = 1000): Promise<T[]> {
  return readPages<T>(makeQuery, pageSize, [['id', true]]);
}

const tasksTable = () => backendClient().from('app_tasks');

/** The filter terms naming the tasks a conversation shows; empty for "its own tasks only". */
export function conversationTaskFilters(thread: TaskThread, profile: SessionProfile): string[] {
  const company = profile.institutionId;
  const scope =
    isUuid(company) && isUuid(profile.userId)
      ? `institution_id.eq.${company},and(creator_institution_id.eq.${company},user_id.eq.${profile.userId})`
      : null;
  const own = `thread_id.eq.${thread.id}`;
  if (thread.context_type === 'project' && isUuid(thread.context_id) && isUuid(thread.id)) {
    return [`${own},project_id.eq.${thread.context_id}`, ...(scope ? [scope] : [])];
  }
  const pair = thread.context_type === 'personal' ? personalPair(thread.context_id) : null;
  if (pair && isUuid(thread.id)) {
    const [a, b] = pair;
    if (!isUuid(a) || !isUuid(b)) return [own];
    const within = scope
      ? `or(${scope})`
      : isUuid(thread.institution_id)
        ? `institution_id.eq.${thread.institution_id}`
        : null;
    const asked = (from: string, to: string) =>
      `and(user_id.eq.${from},user_responsability_id.eq.${to}${within ? `,${within}` : ''})`;
    return [`${own},${asked(a, b)},${asked(b, a)}`];
  }
  return [own];
}

export async function listConversationTasks(
  thread: TaskThread,
  profile: SessionProfile,
  pageSize = 1000,
): Promise<AppTask[]> {
  const filters = conversationTaskFilters(thread, profile);
  return pagedRead<AppTask>(() => {
    let q = tasksTable().select(TASK_LIST_COLUMNS).eq('active', true);
    // Each term list is one "or" filter; all of them must hold.
    for (const f of filters) q = q.or(f);
    return q;
  }, pageSize);
}

/** Merged by id, newest first. */
export function mergeMyTasks(lists: AppTask[][]): AppTask[] {
  const byId = new Map<string, AppTask>();
  for (const list of lists) for (const t of list) if (!byId.has(t.id)) byId.set(t.id, t);
  return [...byId.values()].sort((a, b) =>
    a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : a.id < b.id ? -1 : 1,
  );
}

export async function listMyTasks(profile: SessionProfile, pageSize = 1000): Promise<AppTask[]> {
  const base = () => tasksTable().select(TASK_LIST_COLUMNS).eq('active', true);
  const lists = await Promise.all([
    pagedRead<AppTask>(() => base().eq('user_responsability_id', profile.userId), pageSize),
    pagedRead<AppTask>(() => base().eq('user_id', profile.userId), pageSize),
    pagedRead<AppTask>(
      () =>
        base()
          .eq('source_type', TRANSCRIBE_SOURCE)
          .contains('transcribe_participant_user_ids', [profile.userId]),
      pageSize,
    ),
  ]);
  return mergeMyTasks(lists);
}

export interface PositionRow {
  id: string;
  sort_order: number | null;
  deadline: string | null;
  created_at: string;
}

/** A project's unsectioned tasks in their shown order: placed ones, then by deadline, then the rest. */
export function orderProjectTasks(rows: readonly PositionRow[]): PositionRow[] {
  const rank = (r: PositionRow) => (r.sort_order !== null ? 0 : r.deadline ? 1 : 2);
  return [...rows].sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    if (ra !== rb) return ra - rb;
    if (ra === 0 && a.sort_order !== b.sort_order) return a.sort_order! - b.sort_order!;
    if (ra === 1) {
      const da = Date.parse(a.deadline!);
      const db = Date.parse(b.deadline!);
      if (da !== db) return da - db;
    }
    if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

/** Renumbers the project's unsectioned tasks 0, 1, 2 … and gives the new task the next place. */
export async function nextTaskPosition(
  profile: SessionProfile,
  thread: TaskThread,
): Promise<{ section_id: null; sort_order: number } | Record<string, never>> {
  const projectId = thread.project_id;
  if (!projectId) return {};
  const company = thread.institution_id || profile.institutionId;
  const rows = await readPages<PositionRow>(
    () =>
      tasksTable()
        .select('id,sort_order,deadline,created_at')
        .eq('project_id', projectId)
        .eq('institution_id', company)
        .eq('active', true)
        .is('section_id', null),
    500,
    [
      ['created_at', false],
      ['id', true],
    ],
  );
  const ordered = orderProjectTasks(rows);
  for (const [p, row] of ordered.entries()) {
    if (row.sort_order === p) continue;
    unwrap(
      await tasksTable()
        .update({ sort_order: p })
        .eq('id', row.id)
        .eq('project_id', projectId)
        .eq('institution_id', company),
    );
  }
  return { section_id: null, sort_order: ordered.length };
}

/** Sent without waiting; a notice that does not arrive changes nothing here. */
function pushTask(taskId: string, taskName: string, target: string, byName: string, action: string): void {
  platformPost('/push/task', {
    task_id: taskId,
    task_name: taskName,
    target_user_id: target,
    action_by_name: byName,
    action,
  }).catch(() => undefined);
}

function newTaskRow(
  profile: SessionProfile,
  thread: TaskThread,
  id: string,
  name: string,
  assignee: string | null,
  position: object,
) {
  return {
    ...position,
    id,
    institution_id: profile.institutionId,
    user_id: profile.userId,
    user_responsability_id: assignee,
    project_id: thread.project_id ?? null,
    thread_id: thread.id,
    source_id: thread.id,
    source_type: 'chat',
    source_label: thread.name || 'Chat',
    name: name.trim(),
    description: '',
    deadline: null,
    is_priority: false,
    status: 'pending',
    is_read: false,
    active: true,
    working: false,
    finalized: false,
    requires_approval: false,
  };
}

/**
 * The task's row in the conversation where it was made, under the task's own id so that a repeated
 * creation writes it once. The notices of later actions name the task too, and a conversation shows a
 * task row only for tasks no message names: without this row the task would drop out of view at its
 * first action. A failure leaves the task without it (the conversation still shows it until then).
 */
async function writeTaskRow(profile: SessionProfile, thread: TaskThread, id: string, name: string) {
  try {
    await insertMessageOnce({
      id,
      thread_id: thread.id,
      sender_id: profile.userId,
      sender_name: profile.displayName,
      message_type: 'task',
      content: name,
      metadata: { task_id: id, task_name: name },
    });
  } catch {
    /* see above */
  }
}

export async function createTask(
  profile: SessionProfile,
  thread: TaskThread,
  name: string,
  assigneeId: string = profile.userId,
): Promise<string> {
  if (!name.trim()) throw new Error('required');
  const id = crypto.randomUUID();
  const position = await nextTaskPosition(profile, thread);
  unwrap(await tasksTable().insert(newTaskRow(profile, thread, id, name, assigneeId, position)));
  await writeTaskRow(profile, thread, id, name.trim());
  if (assigneeId !== profile.userId) pushTask(id, name.trim(), assigneeId, profile.displayName, 'assigned');
  return id;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

export function normalizedEmail(text: string): string | null {
  const e = text.trim().toLowerCase();
  return EMAIL.test(e) ? e : null;
}

interface ResolvedAccount {
  user_id: string;
  institution_id: string;
  kind: string;
}

/** The platform's answer names an account only when it carries the fields a task needs. */
function accountOf(answer: unknown): ResolvedAccount | null {
  if (!answer || typeof answer !== 'object') throw new Error('velmo-api');
  const account = (answer as { account?: unknown }).account;
  if (account === undefined || account === null) return null;
  const a = account as Partial<ResolvedAccount>;
  if (!isUuid(a.user_id) || !isUuid(a.institution_id) || typeof a.kind !== 'string') {
    throw new Error('velmo-api');
  }
  return { user_id: a.user_id, institution_id: a.institution_id, kind: a.kind };
}

export async function createTaskByEmail(
  profile: SessionProfile,
  thread: TaskThread,
  name: string,
  personName: string,
  email: string,
  id: string = crypto.randomUUID(),
): Promise<{ id: string; destino: 'correo' | 'velmo' }> {
  const address = normalizedEmail(email);
  if (!address || !personName.trim() || !name.trim()) throw new Error('required');
  const account = accountOf(await platformPost('/tasks/external/resolve', { email: address }));
  const company =
    account && account.kind === 'other_company' ? account.institution_id : profile.institutionId;
  const position = await nextTaskPosition(profile, thread);
  const row = {
    ...newTaskRow(profile, thread, id, name, account?.user_id ?? null, position),
    institution_id: company,
    creator_institution_id: company !== profile.institutionId ? profile.institutionId : null,
  };
  const inserted = await tasksTable().insert(row);
  if (inserted.error && codeOf(inserted.error) !== DUPLICATE_KEY) throw inserted.error;

  if (!account) {
    try {
      await platformPost(`/tasks/${encodeURIComponent(id)}/external-assignee`, {
        name: personName.trim(),
        email: address,
        reminder_rule: 'none',
        reminder_weekday: null,
      });
    } catch (error) {
      if (error instanceof PlatformError && error.status >= 400 && error.status <= 499) {
        await tasksTable().delete().eq('id', id);
      }
      throw error;
    }
    await writeTaskRow(profile, thread, id, name.trim());
    return { id, destino: 'correo' };
  }
  await writeTaskRow(profile, thread, id, name.trim());
  if (account.user_id !== profile.userId) {
    pushTask(id, name.trim(), account.user_id, profile.displayName, 'assigned');
  }
  return { id, destino: 'velmo' };
}

export type NoticeKey = TaskAction | 'request_approval';

const VERBS: Record<NoticeKey, string> = {
  start: 'inició la tarea',
  pause: 'pausó la tarea',
  finalize: 'finalizó la tarea',
  abandon: 'abandonó la tarea',
  reactivate: 'reactivó la tarea',
  approve: 'aprobó como finalizada la tarea',
  reject: 'rechazó y devolvió a trabajando la tarea',
  cancel_approval: 'canceló el envío a aprobación de la tarea',
  request_approval: 'envió la tarea a aprobación',
};

/** The system message that tells a conversation what happened to a task (stored in Spanish). */
export function taskNotice(actorName: string, key: NoticeKey, task: Pick<AppTask, 'id' | 'name'>, note = '') {
  const trimmed = note.trim();
  return {
    content: `${actorName} ${VERBS[key]}: "${task.name}"${trimmed ? `\n${trimmed}` : ''}`,
    metadata: { action: key, task_id: task.id, task_name: task.name },
  };
}

type Involvement = Pick<AppTask, 'user_id' | 'user_responsability_id'>;
const isCreator = (t: Involvement, userId: string) => t.user_id === userId;
const isAssignee = (t: Involvement, userId: string) => t.user_responsability_id === userId;

/** The actions a person may take on a task, in the order the row shows them. */
export function taskActionsFor(task: Pick<AppTask, 'status' | 'source_type'> & Involvement, userId: string) {
  const creator = isCreator(task, userId);
  const assignee = isAssignee(task, userId);
  if (isTranscription(task) || (!creator && !assignee)) return [] as TaskAction[];
  const s = task.status;
  const shown: Record<TaskAction, boolean> = {
    approve: s === 'waiting_approval' && creator,
    reject: s === 'waiting_approval' && creator,
    cancel_approval: s === 'waiting_approval' && assignee,
    reactivate: s === 'finalized' || s === 'abandoned',
    pause: s === 'working' && assignee,
    start: s === 'pending' && assignee,
    finalize: s !== 'finalized' && s !== 'abandoned' && s !== 'waiting_approval',
    abandon: s !== 'finalized' && s !== 'abandoned' && s !== 'waiting_approval',
  };
  return TASK_ACTIONS.filter((a) => shown[a]);
}

interface ActionPlan {
  update: Record<string, unknown>;
  notice: NoticeKey;
  push: string;
}

/** The task's new state, the notice and the push event of an action (the checks are done before). */
export function planTaskAction(
  action: TaskAction,
  task: Pick<AppTask, 'requires_approval'> & Involvement,
  userId: string,
  note: string,
  now: string,
): ActionPlan {
  switch (action) {
    case 'start':
      return { update: { status: 'working', working: true }, notice: 'start', push: 'working' };
    case 'pause':
      return { update: { status: 'pending', working: false }, notice: 'pause', push: 'paused' };
    case 'abandon':
      return {
        update: { status: 'abandoned', working: false, reactivation_note: note },
        notice: 'abandon',
        push: 'abandoned',
      };
    case 'reactivate':
      return {
        update: {
          status: 'pending',
          working: false,
          finalized: false,
          finalized_at: null,
          ...(note ? { reactivation_note: note } : {}),
        },
        notice: 'reactivate',
        push: 'reactivated',
      };
    case 'approve':
      return {
        update: {
          status: 'finalized',
          working: false,
          finalized: true,
          finalized_at: now,
          approved_at: now,
          approved_by: userId,
        },
        notice: 'approve',
        push: 'approved',
      };
    case 'reject':
      return {
        update: {
          status: 'working',
          working: true,
          finalized: false,
          finalized_at: null,
          rejected_at: now,
          rejected_by: userId,
          rejection_note: note,
        },
        notice: 'reject',
        push: 'rejected',
      };
    case 'cancel_approval':
      return {
        update: { status: 'working', working: true, sent_for_approval_at: null, sent_for_approval_by: null },
        notice: 'cancel_approval',
        push: 'approval_cancelled',
      };
    case 'finalize':
      if (task.requires_approval && isAssignee(task, userId) && !isCreator(task, userId)) {
        return {
          update: {
            status: 'waiting_approval',
            working: false,
            sent_for_approval_at: now,
            sent_for_approval_by: userId,
            completion_note: note,
          },
          notice: 'request_approval',
          push: 'sent_for_approval',
        };
      }
      return {
        update: {
          status: 'finalized',
          working: false,
          finalized: true,
          finalized_at: now,
          completion_note: note,
        },
        notice: 'finalize',
        push: 'finalized',
      };
  }
}

/** Who hears about an action: the assignee, except when the creator is the one to act next. */
export function pushTarget(action: TaskAction, notice: NoticeKey, task: Involvement, userId: string) {
  if (action === 'approve' || action === 'reject') return task.user_responsability_id;
  if (action === 'cancel_approval' || notice === 'request_approval' || isAssignee(task, userId)) {
    return task.user_id;
  }
  return task.user_responsability_id;
}

const ACTION_READ_COLUMNS =
  'id,name,status,requires_approval,user_id,user_responsability_id,project_id,source_type';

export async function runTaskAction(
  profile: SessionProfile,
  thread: Pick<ChatThread, 'id'>,
  task: AppTask,
  action: TaskAction,
  note = '',
): Promise<void> {
  if (isTranscription(task)) throw new Error('transcribe-use-parts');
  const me = profile.userId;
  if (!isCreator(task, me) && !isAssignee(task, me)) throw new Error('permission');
  const trimmed = note.trim();
  if (NOTE_ACTIONS.has(action) && !trimmed) throw new Error('required');

  const fresh = unwrap(
    await tasksTable().select(ACTION_READ_COLUMNS).eq('id', task.id).single(),
  ) as unknown as AppTask;
  if (isTranscription(fresh)) throw new Error('transcribe-use-parts');
  if ((action === 'approve' || action === 'reject') && !isCreator(fresh, me)) throw new Error('permission');
  if (action === 'cancel_approval' && !isAssignee(fresh, me)) throw new Error('permission');
  if (!isCreator(fresh, me) && !isAssignee(fresh, me)) throw new Error('permission');
  const approvalStep = action === 'approve' || action === 'reject' || action === 'cancel_approval';
  if (approvalStep && fresh.status !== 'waiting_approval') throw new Error('state');
  if (action === 'reactivate' && fresh.status !== 'finalized' && fresh.status !== 'abandoned') {
    throw new Error('state');
  }

  const plan = planTaskAction(action, fresh, me, trimmed, new Date().toISOString());
  const changed = unwrap(await tasksTable().update(plan.update).eq('id', task.id).select('id')) as
    { id: string }[] | null;
  // The backend hides rows it will not let this person change: nothing changed is a refusal.
  if (!changed || changed.length === 0) throw new Error('permission');

  const notice = taskNotice(profile.displayName, plan.notice, fresh, trimmed);
  const chat = await openTaskChat(profile, fresh);
  for (const threadId of [chat.id, thread.id]) {
    await insertMessageOnce({
      id: crypto.randomUUID(),
      thread_id: threadId,
      sender_id: me,
      sender_name: profile.displayName,
      message_type: 'system',
      content: notice.content,
      metadata: notice.metadata,
    });
  }

  const target = pushTarget(action, plan.notice, fresh, me);
  if (target && target !== me && (await accessToken())) {
    pushTask(fresh.id, fresh.name, target, profile.displayName, plan.push);
  }
}

async function findTaskChat(taskId: string): Promise<ChatThread | null> {
  return unwrap(
    await backendClient()
      .from('chat_threads')
      .select('*')
      .eq('context_type', 'task')
      .eq('context_id', taskId)
      .maybeSingle(),
  ) as ChatThread | null;
}

/** The task's own conversation, made on first use; the user, its creator and its assignee are members. */
export async function openTaskChat(
  profile: SessionProfile,
  task: Pick<AppTask, 'id' | 'name' | 'user_id' | 'user_responsability_id'>,
): Promise<ChatThread> {
  const db = backendClient();
  let chat = await findTaskChat(task.id);
  if (!chat) {
    const made = await db
      .from('chat_threads')
      .insert({
        context_type: 'task',
        context_id: task.id,
        institution_id: profile.institutionId,
        name: task.name,
      })
      .select('*')
      .single();
    if (made.error) {
      // Somebody else made it meanwhile: theirs is the one.
      if (codeOf(made.error) !== DUPLICATE_KEY) throw made.error;
      chat = await findTaskChat(task.id);
      if (!chat) throw made.error;
    } else {
      chat = made.data as ChatThread;
    }
  }
  const members = new Set((await listMembers(chat.id)).map((m) => m.user_id));
  if (!members.has(profile.userId)) {
    await insertThreadMember(
      chat.id,
      profile.userId,
      externalCompany(profile.institutionId, chat.institution_id),
    );
    members.add(profile.userId);
  }
  const others = [
    ...new Set(
      [task.user_id, task.user_responsability_id].filter((u): u is string => !!u && u !== profile.userId),
    ),
  ];
  if (others.length > 0) {
    const companies = await lookupUserCompanies(others);
    for (const person of others) {
      if (members.has(person)) continue;
      await insertThreadMember(chat.id, person, externalCompany(companies.get(person), chat.institution_id));
    }
  }
  return chat;
}

export const TRANSCRIBE_TIMEOUT_MS = 20_000;

/** A request to the transcription API, made directly with the user's token and company. */
async function transcribeRequest(profile: SessionProfile, path: string, body?: unknown): Promise<unknown> {
  const token = await accessToken();
  if (!token || !profile.institutionId) throw new Error('session');
  const headers: Record<string, string> = {
    Accept: 'application/json',
    Authorization: `Bearer ${token}`,
    'x-velmo-institution-id': profile.institutionId,
  };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`${PLATFORM_BASE}/transcribe/${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers,
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    credentials: 'omit',
    referrerPolicy: 'no-referrer',
    cache: 'no-store',
    signal: AbortSignal.timeout(TRANSCRIBE_TIMEOUT_MS),
  });
  if (!response.ok) throw new Error(`transcribe-${response.status}`);
  return (await response.json()) as unknown;
}

export async function listTranscriptionParts(profile: SessionProfile, taskId: string): Promise<TaskPart[]> {
  const answer = await transcribeRequest(profile, `tasks/${encodeURIComponent(taskId)}/parts`);
  if (!Array.isArray(answer)) throw new Error('transcribe-response');
  return answer as TaskPart[];
}

export async function completeTranscriptionPart(
  profile: SessionProfile,
  partId: string,
  note: string,
): Promise<unknown> {
  if (Array.from(note).length > NOTE_LIMIT) throw new Error('note-too-long');
  return transcribeRequest(profile, `parts/${encodeURIComponent(partId)}/complete`, { note });
}

/** The conversation's tasks as a load beside its messages. */
export function conversationTasksLoad(
  profile: () => SessionProfile | null,
  threadOf: (threadId: string) => TaskThread | null,
  setTasks: (threadId: string, tasks: AppTask[]) => void,
) {
  return {
    async load(threadId: string) {
      const p = profile();
      const thread = threadOf(threadId);
      if (!p || !thread) return () => setTasks(threadId, []);
      const tasks = await listConversationTasks(thread, p);
      return () => setTasks(threadId, tasks);
    },
    clear() {
      /* the tasks of the failed load stay as they were; the notice says the load was partial */
    },
  };
}

// ---- The task report ------------------------------------------------------------------------------

export interface ReportRange {
  mode: 'all' | 'completed' | 'planned';
  from?: string;
  to?: string;
}

export interface ReportComment {
  id: string;
  task_id: string;
  author_name: string | null;
  created_at: string;
  content_text: string;
}

export interface TaskReport {
  tasks: AppTask[];
  comments: ReportComment[];
  names: Map<string, string>;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** The local day (year-month-day) of a date text; a bare day is read at noon so no zone moves it. */
export function dayOf(text: string | null | undefined): string | null {
  if (!text) return null;
  const date = text.length === 10 ? new Date(`${text}T12:00:00`) : new Date(text);
  if (Number.isNaN(date.getTime())) return null;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The status a report shows: the flags win over a stale stored status. */
export function reportStatus(task: AppTask): string {
  if (task.status === 'abandoned' || task.status === 'waiting_approval') return task.status;
  if (task.finalized) return 'finalized';
  if (task.working) return 'working';
  return task.status || 'pending';
}

const validRange = (r: ReportRange) =>
  !!r.from && !!r.to && DAY.test(r.from) && DAY.test(r.to) && r.from <= r.to;

export function inReportRange(task: AppTask, range: ReportRange): boolean {
  if (range.mode === 'all') return true;
  if (!validRange(range)) return false;
  const from = range.from!;
  const to = range.to!;
  if (range.mode === 'completed') {
    const day = dayOf(task.finalized_at);
    return reportStatus(task) === 'finalized' && !!day && day >= from && day <= to;
  }
  const first = (...texts: (string | null | undefined)[]) => texts.map(dayOf).find((d) => d) ?? null;
  const start = first(task.start_date, task.end_date, task.deadline);
  const end = first(task.end_date, task.deadline, task.start_date);
  if (!start || !end) return false;
  return start <= to && end >= from;
}

const BY_TIME = [
  ['created_at', true],
  ['id', true],
] as const;
const reportPages = <T>(makeQuery: () => Pageable) => readPages<T>(makeQuery, 500, BY_TIME);
// Ids named in one request: its address stays a few kilobytes long.
const IDS_PER_REQUEST = 100;

/** The rows of a query over many ids, the ids split into requests that run side by side. */
async function byIds<T>(ids: readonly string[], makeQuery: (some: string[]) => Pageable): Promise<T[]> {
  const groups: string[][] = [];
  for (let i = 0; i < ids.length; i += IDS_PER_REQUEST) groups.push(ids.slice(i, i + IDS_PER_REQUEST));
  return (await Promise.all(groups.map((some) => reportPages<T>(() => makeQuery(some))))).flat();
}

export async function loadTaskReport(
  thread: TaskThread,
  range: ReportRange,
  includeComments = true,
): Promise<TaskReport> {
  const db = backendClient();
  const all = await reportPages<AppTask>(() => {
    const q = db.from('app_tasks').select('*');
    if (thread.context_type === 'task' && thread.context_id) return q.eq('id', thread.context_id);
    if (thread.project_id) return q.eq('project_id', thread.project_id);
    return q.eq('thread_id', thread.id);
  });
  const tasks = all
    .filter((t) => t.active !== false)
    .map((t) => ({ ...t, status: reportStatus(t) }))
    .filter((t) => inReportRange(t, range));

  // Three round trips whatever the number of tasks: the tasks; their comments, their chats and the
  // assignees' names together; then the chats' messages (and names the users table did not give).
  const ids = tasks.map((t) => t.id);
  const assignees = [...new Set(tasks.map((t) => t.user_responsability_id).filter((u): u is string => !!u))];
  const [taskComments, chats, users] = await Promise.all([
    includeComments
      ? byIds<ReportComment>(ids, (some) =>
          db
            .from('app_task_comments')
            .select('id,task_id,author_name,created_at,content_text')
            .in('task_id', some),
        )
      : [],
    includeComments
      ? byIds<{ id: string; context_id: string }>(ids, (some) =>
          db
            .from('chat_threads')
            .select('id,context_id,created_at')
            .eq('context_type', 'task')
            .in('context_id', some),
        )
      : [],
    assignees.length > 0
      ? db
          .from('sw_users')
          .select('id,name')
          .in('id', assignees)
          .then((r) => (unwrap(r) ?? []) as { id: string; name: string | null }[])
      : [],
  ]);

  const names = new Map<string, string>();
  for (const u of users) if (u.name) names.set(u.id, u.name);
  const missing = assignees.filter((id) => !names.has(id));
  const taskOfChat = new Map(chats.map((c) => [c.id, c.context_id]));
  const [messages, lookedUp] = await Promise.all([
    byIds<ChatMessage>([...taskOfChat.keys()], (some) =>
      db
        .from('chat_messages')
        .select('id,thread_id,sender_name,created_at,content,metadata')
        .in('thread_id', some)
        .eq('message_type', 'text'),
    ),
    missing.length > 0
      ? db
          .rpc('lookup_user_institutions', { p_user_ids: missing })
          .then((r) => (unwrap(r) ?? []) as { user_id: string; name: string | null }[])
      : [],
  ]);
  for (const r of lookedUp) if (r.name) names.set(String(r.user_id), r.name);
  for (const id of assignees) if (!names.has(id)) names.set(id, id);

  const comments: ReportComment[] = [...taskComments];
  for (const m of messages) {
    const taskId = taskOfChat.get(m.thread_id);
    if (m.metadata?.uploading || !taskId) continue;
    comments.push({
      id: m.id,
      task_id: taskId,
      author_name: m.sender_name,
      created_at: m.created_at,
      content_text: m.content,
    });
  }
  comments.sort((a, b) =>
    a.created_at < b.created_at
      ? -1
      : a.created_at > b.created_at
        ? 1
        : a.id < b.id
          ? -1
          : a.id > b.id
            ? 1
            : 0,
  );
  return { tasks, comments, names };
}
