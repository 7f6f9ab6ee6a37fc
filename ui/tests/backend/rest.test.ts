// Every query shape the data layer writes, through the real client library against the local gateway:
// rows, order, embeds, JSON paths, logic trees, windows, counts, single objects, writes and procedures.
import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  ANA,
  ANA_AUTH,
  BRUNO_A,
  BRUNO_B,
  COMPANY_A,
  COMPANY_B,
  DESIGN_GROUP,
  signedIn,
  thread,
} from './rest-env';

type Row = Record<string, unknown>;
const PROJECT_CHAT = thread(4);

let ana: SupabaseClient;
let bruno: SupabaseClient;
const created: string[] = [];

beforeAll(async () => {
  [ana, bruno] = await Promise.all([
    signedIn('ana@velmo.test', COMPANY_A),
    signedIn('bruno@velmo.test', COMPANY_A),
  ]);
});

afterAll(async () => {
  if (created.length) await ana.from('chat_messages').delete().in('id', created);
  await Promise.all([ana, bruno].map((c) => c?.auth.signOut({ scope: 'local' })));
});

async function allMessages(threadId: string): Promise<Row[]> {
  const { data, error } = await ana
    .from('chat_messages')
    .select('*')
    .eq('thread_id', threadId)
    .order('created_at', { ascending: false })
    .order('id', { ascending: false });
  expect(error).toBeNull();
  return data as Row[];
}

describe('reads', () => {
  it('loads the profile with a to-one inner embed, ordered', async () => {
    const { data, error } = await ana
      .from('sw_users')
      .select('id, institution_id, name, email, role, enabled, sw_institutions!inner(name)')
      .eq('auth_id', ANA_AUTH)
      .order('created_at', { ascending: true });
    expect(error).toBeNull();
    expect(data).toEqual([
      {
        id: ANA,
        institution_id: COMPANY_A,
        name: 'Ana Torres',
        email: 'ana@velmo.test',
        role: 'admin',
        enabled: true,
        sw_institutions: { name: 'Lumar Estudio' },
      },
    ]);
  });

  it('filters on embedded columns: inner drops the parent, a plain embed only empties itself', async () => {
    const companies = (embed: string) =>
      bruno
        .from('sw_user_institutions')
        .select(`id, user_id, is_primary, ${embed}(name, enabled)`)
        .in('user_id', [BRUNO_A, BRUNO_B])
        .eq('enabled', true)
        .eq('sw_institutions.name', 'Norte Servicios')
        .order('is_primary', { ascending: false })
        .order('created_at', { ascending: true });
    const inner = await companies('sw_institutions!inner');
    expect(inner.error).toBeNull();
    expect(inner.data).toEqual([
      {
        id: '6b000000-0000-4000-8000-000000000002',
        user_id: BRUNO_B,
        is_primary: false,
        sw_institutions: { name: 'Norte Servicios', enabled: true },
      },
    ]);
    const left = await companies('sw_institutions');
    expect(left.error).toBeNull();
    expect((left.data as unknown as Row[]).map((r) => [r.user_id, r.sw_institutions])).toEqual([
      [BRUNO_A, null],
      [BRUNO_B, { name: 'Norte Servicios', enabled: true }],
    ]);
  });

  it('embeds to-many rows with their own order and limit', async () => {
    const { data, error } = await ana
      .from('chat_threads')
      .select('id, chat_thread_members(user_id)')
      .eq('id', DESIGN_GROUP)
      .order('user_id', { referencedTable: 'chat_thread_members', ascending: false })
      .limit(2, { referencedTable: 'chat_thread_members' });
    expect(error).toBeNull();
    const members = (data as Row[])[0]!.chat_thread_members as Row[];
    expect(members).toHaveLength(2);
    expect(members.map((m) => m.user_id)).toEqual(
      [...members.map((m) => m.user_id as string)].sort().reverse(),
    );
  });

  it('orders conversations with nulls last and windows them with range', async () => {
    const ids = [1, 2, 3, 4, 5, 7, 11].map(thread);
    const all = await ana
      .from('chat_threads')
      .select('*')
      .in('id', ids)
      .order('last_message_at', { ascending: false, nullsFirst: false });
    expect(all.error).toBeNull();
    const rows = all.data as Row[];
    expect(rows.map((r) => r.id).sort()).toEqual([...ids].sort());
    const times = rows.map((r) => r.last_message_at as string | null);
    const firstNull = times.indexOf(null);
    const present = firstNull < 0 ? times : times.slice(0, firstNull);
    expect(present).toEqual([...present].sort((a, b) => Date.parse(b!) - Date.parse(a!)));
    if (firstNull >= 0) expect(times.slice(firstNull).every((t) => t === null)).toBe(true);
    const window = await ana
      .from('chat_threads')
      .select('id')
      .in('id', ids)
      .order('last_message_at', { ascending: false, nullsFirst: false })
      .range(2, 4);
    expect(window.data).toEqual(rows.slice(2, 5).map((r) => ({ id: r.id })));
  });

  it('pages messages by the (created_at, id) cursor written as an or/and tree of quoted values', async () => {
    const all = await allMessages(PROJECT_CHAT);
    expect(all.length).toBeGreaterThan(60);
    const latest = await ana
      .from('chat_messages')
      .select('*')
      .eq('thread_id', PROJECT_CHAT)
      .order('created_at', { ascending: false })
      .order('id', { ascending: false })
      .limit(51);
    expect(latest.data).toEqual(all.slice(0, 51));
    const cursor = all[49]!;
    const q = (v: unknown) => `"${String(v).replace(/"/g, '')}"`;
    const older = await ana
      .from('chat_messages')
      .select('id')
      .eq('thread_id', PROJECT_CHAT)
      .or(
        `created_at.lt.${q(cursor.created_at)},and(created_at.eq.${q(cursor.created_at)},id.lt.${q(cursor.id)})`,
      )
      .order('created_at', { ascending: false })
      .order('id', { ascending: false })
      .limit(51);
    expect(older.error).toBeNull();
    expect(older.data).toEqual(all.slice(50, 101).map((m) => ({ id: m.id })));
  });

  it('filters with JSON paths, ilike, in, is and not, and selects JSON fields', async () => {
    const all = await allMessages(DESIGN_GROUP);
    const files = await ana
      .from('chat_messages')
      .select('id, metadata->>reference_id, kind:message_type')
      .eq('thread_id', DESIGN_GROUP)
      .or(
        'metadata->>reference_id.not.is.null,metadata->>storage_file_id.not.is.null,metadata->>attachment_storage_file_id.not.is.null,metadata->>uploading.eq.true',
      )
      .order('created_at', { ascending: false })
      .order('id', { ascending: false });
    expect(files.error).toBeNull();
    const meta = (m: Row) => (m.metadata ?? {}) as Row;
    const expected = all.filter(
      (m) =>
        meta(m).reference_id != null ||
        meta(m).storage_file_id != null ||
        meta(m).attachment_storage_file_id != null ||
        meta(m).uploading === true,
    );
    expect(expected.length).toBeGreaterThan(0);
    expect(files.data).toEqual(
      expected.map((m) => ({
        id: m.id,
        reference_id: meta(m).reference_id == null ? null : String(meta(m).reference_id),
        kind: m.message_type,
      })),
    );

    const tasks = await ana
      .from('chat_messages')
      .select('id')
      .in('message_type', ['task', 'taskReactivated'])
      .eq('thread_id', DESIGN_GROUP);
    expect((tasks.data as Row[]).map((r) => r.id).sort()).toEqual(
      all
        .filter((m) => ['task', 'taskReactivated'].includes(m.message_type as string))
        .map((m) => m.id)
        .sort(),
    );

    const word = await ana
      .from('chat_messages')
      .select('id')
      .eq('thread_id', DESIGN_GROUP)
      .ilike('content', '%GRACIAS%');
    expect((word.data as Row[]).map((r) => r.id).sort()).toEqual(
      all
        .filter((m) => String(m.content).toLowerCase().includes('gracias'))
        .map((m) => m.id)
        .sort(),
    );

    const notSystem = await ana
      .from('chat_messages')
      .select('id')
      .eq('thread_id', DESIGN_GROUP)
      .not('message_type', 'eq', 'system')
      .is('sender_id', null);
    expect(notSystem.error).toBeNull();
    expect((notSystem.data as Row[]).length).toBe(
      all.filter((m) => m.message_type !== 'system' && m.sender_id === null).length,
    );
  });

  it('counts exactly, with and without rows', async () => {
    const all = await allMessages(PROJECT_CHAT);
    const head = await ana
      .from('chat_messages')
      .select('*', { count: 'exact', head: true })
      .eq('thread_id', PROJECT_CHAT);
    expect(head.error).toBeNull();
    expect(head.data).toBeNull();
    expect(head.count).toBe(all.length);
    const page = await ana
      .from('chat_messages')
      .select('id', { count: 'exact' })
      .eq('thread_id', PROJECT_CHAT)
      .limit(3);
    expect(page.count).toBe(all.length);
    expect(page.data).toHaveLength(3);
  });

  it('answers single and maybeSingle as the client expects', async () => {
    const one = await ana.from('sw_institutions').select('id, name').eq('id', COMPANY_A).single();
    expect(one.error).toBeNull();
    expect(one.data).toEqual({ id: COMPANY_A, name: 'Lumar Estudio' });
    const none = await ana.from('sw_institutions').select('id').eq('id', COMPANY_B).single();
    expect(none.status).toBe(406);
    expect(none.error).toMatchObject({ code: 'PGRST116', details: 'The result contains 0 rows' });
    const maybe = await ana.from('sw_institutions').select('id').eq('id', COMPANY_B).maybeSingle();
    expect(maybe.error).toBeNull();
    expect(maybe.data).toBeNull();
    const many = await ana.from('chat_messages').select('id').eq('thread_id', PROJECT_CHAT).maybeSingle();
    expect(many.error?.code).toBe('PGRST116');
  });
});

describe('writes', () => {
  it('inserts with representation, refuses a repeated key with 23505, updates and deletes returning rows', async () => {
    const id = randomUUID();
    created.push(id);
    const row = {
      id,
      thread_id: DESIGN_GROUP,
      sender_id: ANA,
      sender_name: 'Ana Torres',
      content: 'hola "mundo", (1); ñ 👍',
      metadata: { client: 'test' },
    };
    const inserted = await ana.from('chat_messages').insert(row).select().single();
    expect(inserted.error).toBeNull();
    expect(inserted.status).toBe(201);
    expect(inserted.data).toMatchObject({ ...row, message_type: 'text' });

    const again = await ana.from('chat_messages').insert(row);
    expect(again.status).toBe(409);
    expect(again.error?.code).toBe('23505');

    const updated = await ana
      .from('chat_messages')
      .update({ content: 'editado', metadata: { client: 'test', edited: true } })
      .eq('id', id)
      .select('id, content, metadata->edited')
      .single();
    expect(updated.error).toBeNull();
    expect(updated.data).toEqual({ id, content: 'editado', edited: true });

    const removed = await ana.from('chat_messages').delete().eq('id', id).eq('sender_id', ANA).select('id');
    expect(removed.error).toBeNull();
    expect(removed.data).toEqual([{ id }]);
    const gone = await ana.from('chat_messages').select('id').eq('id', id);
    expect(gone.data).toEqual([]);
  });

  it('inserts several rows with columns, missing=default and an exact count', async () => {
    const ids = [randomUUID(), randomUUID()];
    created.push(...ids);
    const res = await ana
      .from('chat_messages')
      .insert(
        [
          { id: ids[0], thread_id: DESIGN_GROUP, sender_id: ANA, content: 'a' },
          {
            id: ids[1],
            thread_id: DESIGN_GROUP,
            sender_id: ANA,
            content: 'Ana Torres celebró 🎉',
            message_type: 'system',
            metadata: { action: 'celebrate' },
          },
        ],
        { defaultToNull: false, count: 'exact' },
      )
      .select('id, message_type, created_at');
    expect(res.error).toBeNull();
    expect(res.count).toBe(2);
    const rows = res.data as Row[];
    expect(rows.map((r) => [r.id, r.message_type])).toEqual([
      [ids[0], 'text'],
      [ids[1], 'system'],
    ]);
    expect(rows.every((r) => typeof r.created_at === 'string')).toBe(true);
  });

  it('upserts the read state on its unique pair, merging and ignoring duplicates', async () => {
    const mark = (when: string) =>
      ana
        .from('chat_read_state')
        .upsert(
          { thread_id: DESIGN_GROUP, user_id: ANA, last_read_at: when, manually_unread: false },
          { onConflict: 'thread_id,user_id' },
        )
        .select();
    const first = await mark('2026-12-02T10:00:00.000Z');
    expect(first.error).toBeNull();
    const second = await mark('2026-12-03T11:00:00.000Z');
    expect(second.error).toBeNull();
    expect(second.data).toEqual([
      {
        thread_id: DESIGN_GROUP,
        user_id: ANA,
        last_read_at: '2026-12-03T11:00:00+00:00',
        manually_unread: false,
      },
    ]);
    const ignored = await ana.from('chat_read_state').upsert(
      {
        thread_id: DESIGN_GROUP,
        user_id: ANA,
        last_read_at: '2020-01-01T00:00:00Z',
        manually_unread: true,
      },
      { onConflict: 'thread_id,user_id', ignoreDuplicates: true },
    );
    expect(ignored.error).toBeNull();
    const stored = await ana
      .from('chat_read_state')
      .select('last_read_at, manually_unread')
      .eq('thread_id', DESIGN_GROUP)
      .eq('user_id', ANA)
      .single();
    expect(stored.data).toEqual({ last_read_at: '2026-12-03T11:00:00+00:00', manually_unread: false });
  });
});

describe('procedures', () => {
  it('returns rows of a set-returning procedure, by POST and by GET with filters', async () => {
    const counts = await ana.rpc('chat_get_unread_counts', { p_user_id: ANA, p_institution_id: COMPANY_A });
    expect(counts.error).toBeNull();
    const rows = counts.data as { thread_id: string; unread_count: number; manually_unread: boolean }[];
    expect(rows.length).toBeGreaterThan(0);
    expect(
      rows.every((r) => typeof r.unread_count === 'number' && typeof r.manually_unread === 'boolean'),
    ).toBe(true);
    const viaGet = await ana
      .rpc('chat_get_unread_counts', { p_user_id: ANA, p_institution_id: COMPANY_A }, { get: true })
      .eq('thread_id', rows[0]!.thread_id);
    expect(viaGet.error).toBeNull();
    expect(viaGet.data).toEqual([rows[0]]);
    const people = await ana.rpc('lookup_user_institutions', { p_user_ids: [ANA, BRUNO_A] });
    expect(people.error).toBeNull();
    expect((people.data as Row[]).map((r) => r.user_id).sort()).toEqual([ANA, BRUNO_A].sort());
  });

  it('runs a void procedure and reports unknown procedures and arguments', async () => {
    const set = await ana.rpc('chat_set_manually_unread', {
      p_thread_id: DESIGN_GROUP,
      p_user_id: ANA,
      p_value: true,
    });
    expect(set.error).toBeNull();
    expect(set.data).toBeNull();
    const unset = await ana.rpc('chat_set_manually_unread', {
      p_thread_id: DESIGN_GROUP,
      p_user_id: ANA,
      p_value: false,
    });
    expect(unset.error).toBeNull();
    const unknown = await ana.rpc('no_such_procedure', {});
    expect(unknown.status).toBe(404);
    expect(unknown.error?.code).toBe('PGRST202');
    const wrongArgs = await ana.rpc('chat_get_unread_counts', { p_nobody: 1 });
    expect(wrongArgs.error?.code).toBe('PGRST202');
  });
});

describe('errors as the client sees them', () => {
  it.each<[string, (c: SupabaseClient) => PromiseLike<{ error: unknown; status: number }>, number, string]>([
    ['an unknown table', (c) => c.from('no_such_table').select('*'), 404, 'PGRST205'],
    ['an unknown column', (c) => c.from('chat_messages').select('nope').limit(1), 400, '42703'],
    [
      'a filter on an unknown column',
      (c) => c.from('chat_messages').select('id').eq('nope', 1),
      400,
      '42703',
    ],
    ['a malformed uuid', (c) => c.from('chat_messages').select('id').eq('id', 'not-a-uuid'), 400, '22P02'],
    [
      'a null in a required column',
      (c) =>
        c
          .from('chat_messages')
          .insert({ id: randomUUID(), thread_id: DESIGN_GROUP, sender_id: ANA, content: null }),
      400,
      '23502',
    ],
    [
      'a failed check',
      (c) =>
        c
          .from('chat_messages')
          .insert({ id: randomUUID(), thread_id: DESIGN_GROUP, sender_id: ANA, message_type: 'bogus' }),
      400,
      '23514',
    ],
    [
      'an unknown embedded relation',
      (c) => c.from('chat_messages').select('id, crm_clients(name)').limit(1),
      400,
      'PGRST200',
    ],
    [
      'a malformed logic tree',
      (c) => c.from('chat_messages').select('id').or('id.eq.1,and('),
      400,
      'PGRST100',
    ],
  ])('%s', async (_case, run, status, code) => {
    const res = await run(ana);
    expect(res.status).toBe(status);
    expect(res.error).toMatchObject({ code });
    expect(res.error).toHaveProperty('message');
    expect(res.error).toHaveProperty('details');
    expect(res.error).toHaveProperty('hint');
  });
});
