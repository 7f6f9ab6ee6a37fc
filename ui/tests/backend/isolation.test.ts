// Row isolation through the real client library and the local gateway: a person of one company cannot
// read or change rows of another company, nor of a conversation they are not a member of, and an
// anonymous caller sees nothing. Runs against the demo data of the throwaway backend.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const backendUrl = process.env.VQUIRA_BACKEND_URL;
const anonKey = process.env.VQUIRA_ANON_KEY;
if (!backendUrl || !anonKey)
  throw new Error('VQUIRA_BACKEND_URL and VQUIRA_ANON_KEY must name the local backend');

const PASSWORD = 'velmo-demo-2026';
const COMPANY_A = '0a000000-0000-4000-8000-000000000001';
const COMPANY_B = '0b000000-0000-4000-8000-000000000002';
const ANA = '5a000000-0000-4000-8000-000000000001';
const BRUNO = '5a000000-0000-4000-8000-000000000002';
const CARLA = '5a000000-0000-4000-8000-000000000003';
const DIEGO = '5b000000-0000-4000-8000-000000000004';
const thread = (n: number) => `d0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const message = (n: number) => `e0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const DESIGN_GROUP = thread(3); // Ana, Bruno, Carla
const BOARD_GROUP = thread(6); // Carla and Bruno only
const NORTH_GROUP = thread(8); // company B
const SUPPLIERS_GROUP = thread(11); // company A, Diego of company B invited
const CARLA_FILE = message(3); // in DESIGN_GROUP
const NORTH_SECRET = message(52); // in NORTH_GROUP, by Elena
const NORTH_TASK = 'b0000000-0000-4000-8000-000000000009';

function newClient(): SupabaseClient {
  return createClient(backendUrl!, anonKey!, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
  });
}

async function signedIn(email: string): Promise<SupabaseClient> {
  const client = newClient();
  const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

let anonymous: SupabaseClient;
let ana: SupabaseClient;
let diego: SupabaseClient;
let elena: SupabaseClient;

beforeAll(async () => {
  anonymous = newClient();
  [ana, diego, elena] = await Promise.all([
    signedIn('ana@velmo.test'),
    signedIn('diego@velmo.test'),
    signedIn('elena@velmo.test'),
  ]);
});

afterAll(async () => {
  await Promise.all([ana, diego, elena].map((c) => c?.auth.signOut({ scope: 'local' })));
});

describe('an anonymous caller', () => {
  it.each([
    'sw_users',
    'sw_institutions',
    'sw_user_institutions',
    'crm_clients',
    'chat_threads',
    'chat_thread_members',
    'chat_read_state',
    'chat_messages',
    'chat_pinned_messages',
    'chat_message_reactions',
    'app_tasks',
    'app_task_comments',
    'app_projects',
    'app_project_members',
    'chat_whatsapp_links',
    'chat_whatsapp_people',
  ])('reads no row of %s', async (table) => {
    const { data, error } = await anonymous.from(table).select('*').limit(5);
    expect(data ?? []).toEqual([]);
    expect(error?.code).toBe('42501');
  });

  it('cannot call the procedures', async () => {
    const { data, error } = await anonymous.rpc('lookup_user_institutions', { p_user_ids: [ANA] });
    expect(data ?? []).toEqual([]);
    expect(error?.code).toBe('42501');
  });

  it('cannot write', async () => {
    const { error } = await anonymous
      .from('chat_messages')
      .insert({ thread_id: DESIGN_GROUP, sender_id: ANA, sender_name: 'x', content: 'anonymous' });
    expect(error?.code).toBe('42501');
  });
});

describe('a person of company A', () => {
  it('sees her own conversations and messages (the control for the cases below)', async () => {
    const threads = await ana.from('chat_threads').select('id').order('id');
    expect(threads.error).toBeNull();
    expect(threads.data?.map((t) => t.id)).toEqual([1, 2, 3, 4, 5, 7, 11].map(thread));
    const file = await ana.from('chat_messages').select('id,sender_id').eq('id', CARLA_FILE);
    expect(file.data).toEqual([{ id: CARLA_FILE, sender_id: CARLA }]);
  });

  it.each([
    ['chat_threads', 'id', NORTH_GROUP],
    ['chat_threads', 'id', BOARD_GROUP],
    ['chat_messages', 'thread_id', NORTH_GROUP],
    ['chat_messages', 'thread_id', BOARD_GROUP],
    ['chat_thread_members', 'thread_id', NORTH_GROUP],
    ['chat_read_state', 'thread_id', NORTH_GROUP],
    ['chat_message_reactions', 'thread_id', NORTH_GROUP],
    ['chat_pinned_messages', 'thread_id', BOARD_GROUP],
    ['crm_clients', 'institution_id', COMPANY_B],
    ['app_projects', 'institution_id', COMPANY_B],
    ['app_tasks', 'id', NORTH_TASK],
    ['app_task_comments', 'task_id', NORTH_TASK],
    ['sw_institutions', 'id', COMPANY_B],
    ['sw_user_institutions', 'institution_id', COMPANY_B],
  ])('reads nothing of %s where %s is %s', async (table, column, value) => {
    const { data, error } = await ana.from(table).select('*').eq(column, value);
    expect(error).toBeNull();
    expect(data).toEqual([]);
  });

  it('cannot count what she cannot read', async () => {
    const { count, error } = await ana
      .from('chat_messages')
      .select('*', { count: 'exact', head: true })
      .in('thread_id', [NORTH_GROUP, BOARD_GROUP]);
    expect(error).toBeNull();
    expect(count).toBe(0);
  });

  it.each<[string, string, Record<string, unknown>]>([
    [
      'a message into a company B conversation',
      'chat_messages',
      { thread_id: NORTH_GROUP, sender_id: ANA, sender_name: 'Ana Torres', content: 'hola' },
    ],
    [
      'a message into a group she is not in',
      'chat_messages',
      { thread_id: BOARD_GROUP, sender_id: ANA, sender_name: 'Ana Torres', content: 'hola' },
    ],
    [
      "a message in Carla's name",
      'chat_messages',
      { thread_id: DESIGN_GROUP, sender_id: CARLA, sender_name: 'Carla Ruiz', content: 'soy Carla' },
    ],
    ['herself into a group she cannot see', 'chat_thread_members', { thread_id: BOARD_GROUP, user_id: ANA }],
    [
      "Carla's read mark",
      'chat_read_state',
      { thread_id: DESIGN_GROUP, user_id: CARLA, last_read_at: new Date().toISOString() },
    ],
    [
      'a reaction in a company B conversation',
      'chat_message_reactions',
      { message_id: NORTH_SECRET, thread_id: NORTH_GROUP, user_id: ANA, emoji: '👍' },
    ],
    [
      'a reaction to a foreign message filed under her own conversation',
      'chat_message_reactions',
      { message_id: NORTH_SECRET, thread_id: DESIGN_GROUP, user_id: ANA, emoji: '👍' },
    ],
    [
      'a pin in a group she is not in',
      'chat_pinned_messages',
      { thread_id: NORTH_GROUP, message_id: NORTH_SECRET, pinned_by: ANA },
    ],
    [
      'a conversation in company B',
      'chat_threads',
      { institution_id: COMPANY_B, context_type: 'project', context_id: 'group_x', name: 'x' },
    ],
    ['a task in company B', 'app_tasks', { institution_id: COMPANY_B, user_id: ANA, name: 'x' }],
    ['a project in company B', 'app_projects', { institution_id: COMPANY_B, user_id: ANA, name: 'x' }],
  ])('cannot insert %s', async (_what, table, row) => {
    const { data, error } = await ana.from(table).insert(row).select();
    expect(data).toBeNull();
    expect(error?.code).toBe('42501');
  });

  it('cannot change or delete rows of others', async () => {
    const edit = await ana
      .from('chat_messages')
      .update({ content: 'cambiado' })
      .eq('id', CARLA_FILE)
      .select();
    expect(edit.error).toBeNull();
    expect(edit.data).toEqual([]);

    const removed = await ana
      .from('chat_messages')
      .delete()
      .in('id', [CARLA_FILE, NORTH_SECRET])
      .select('id');
    expect(removed.error).toBeNull();
    expect(removed.data).toEqual([]);

    const task = await ana.from('app_tasks').update({ status: 'finalized' }).eq('id', NORTH_TASK).select();
    expect(task.data).toEqual([]);

    const renamed = await ana
      .from('chat_threads')
      .update({ name: 'x' })
      .in('id', [NORTH_GROUP, BOARD_GROUP])
      .select();
    expect(renamed.data).toEqual([]);

    const left = await ana.from('chat_thread_members').delete().eq('thread_id', NORTH_GROUP).select();
    expect(left.data).toEqual([]);

    // Still there, unchanged, for the people who may see them.
    const secret = await elena.from('chat_messages').select('content').eq('id', NORTH_SECRET).single();
    expect(secret.data).toEqual({ content: 'Confidencial de Norte: tarifas 2027' });
    const northTask = await diego.from('app_tasks').select('status').eq('id', NORTH_TASK).single();
    expect(northTask.data).toEqual({ status: 'pending' });
    const members = await diego.from('chat_thread_members').select('user_id').eq('thread_id', NORTH_GROUP);
    expect(members.data).toHaveLength(3);
  });

  it('cannot read the unread counts of somebody else', async () => {
    const { error } = await ana.rpc('chat_get_unread_counts', {
      p_user_id: CARLA,
      p_institution_id: COMPANY_A,
    });
    expect(error?.code).toBe('42501');
  });
});

describe('a person of company B invited to a conversation of company A', () => {
  it('reads that conversation and nothing else of company A', async () => {
    const shared = await diego.from('chat_messages').select('id').eq('thread_id', SUPPLIERS_GROUP);
    expect(shared.error).toBeNull();
    expect(shared.data?.length).toBeGreaterThan(0);

    const others = await diego
      .from('chat_threads')
      .select('id')
      .eq('institution_id', COMPANY_A)
      .neq('id', SUPPLIERS_GROUP);
    expect(others.data).toEqual([]);
    const design = await diego.from('chat_messages').select('id').eq('thread_id', DESIGN_GROUP);
    expect(design.data).toEqual([]);
    const clients = await diego.from('crm_clients').select('id').eq('institution_id', COMPANY_A);
    expect(clients.data).toEqual([]);
    const colleagues = await diego.from('sw_users').select('id').eq('institution_id', COMPANY_A).order('id');
    // Only the people he shares a conversation with, not their colleagues.
    expect(colleagues.data?.map((u) => u.id)).toEqual([ANA, BRUNO, CARLA]);
  });

  it('cannot write into a conversation of company A he is not in', async () => {
    const { error } = await diego
      .from('chat_messages')
      .insert({ thread_id: DESIGN_GROUP, sender_id: DIEGO, sender_name: 'Diego Mena', content: 'hola' });
    expect(error?.code).toBe('42501');
  });
});

describe('people without an enabled company', () => {
  // Fabio's person row is disabled; Gabriela's only membership is disabled.
  it.each([
    ['fabio@velmo.test', 'sw_users'],
    ['gabi@velmo.test', 'sw_user_institutions'],
  ])('%s signs in but has no enabled %s row and sees no company data', async (email, profileTable) => {
    const client = await signedIn(email);
    try {
      const profile = await client.from(profileTable).select('id').eq('enabled', true);
      expect(profile.error).toBeNull();
      expect(profile.data).toEqual([]);
      for (const table of ['chat_threads', 'chat_messages', 'crm_clients', 'app_tasks', 'app_projects']) {
        const { data, error } = await client.from(table).select('id').limit(5);
        expect(error).toBeNull();
        expect(data, table).toEqual([]);
      }
    } finally {
      await client.auth.signOut({ scope: 'local' });
    }
  });
});
