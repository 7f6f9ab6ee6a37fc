import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatAs, freshGroup, recordingShell, seedMessages, until } from './chat';
import { EMAIL, USER, recordRequests, sql } from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

const messageReads = (seen: { url: string }[]) =>
  seen.filter((r) => r.url.includes('/rest/v1/chat_messages')).map((r) => decodeURIComponent(r.url));

describe('pages', () => {
  it('walks a conversation with shared times by the pair cursor, neither repeating nor skipping', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    // 130 messages, two at each second: every page boundary may fall between twins.
    sql(
      `insert into chat_messages (thread_id, sender_id, content, created_at)
       select '${thread}', '${USER.ana}', 'm' || i, '2020-01-01'::timestamptz + (i / 2) * interval '1 second'
       from generate_series(1, 130) i`,
    );
    const expected = sql(
      `select string_agg(id::text, ',' order by created_at, id) from chat_messages where thread_id = '${thread}'`,
    ).split(',');

    const seen: string[] = [];
    let cursor: { created_at: string; id: string } | null = null;
    let pages = 0;
    for (;;) {
      const page = await ana.messages.loadMessagePage(thread, 'all', cursor, 50);
      seen.unshift(...page.mensajes.map((m) => m.id));
      pages++;
      if (!page.hayMas) break;
      cursor = { created_at: page.mensajes[0]!.created_at, id: page.mensajes[0]!.id };
    }
    expect(pages).toBe(3);
    expect(seen).toEqual(expected);
    expect((await ana.messages.loadLatestMessages(thread)).map((m) => m.id)).toEqual(expected.slice(-50));
  });

  it.each([
    [49, false],
    [50, false],
    [51, true],
  ])('%i rows for a page of 50: hayMas %s', async (rows, more) => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    seedMessages(thread, USER.ana, rows);
    const page = await ana.messages.loadMessagePage(thread, 'all');
    expect(page.hayMas).toBe(more);
    expect(page.mensajes).toHaveLength(Math.min(rows, 50));
    expect(page.mensajes.at(-1)!.content).toBe(`seed ${rows}`);
  });

  it('each filter returns only its kind; a time cursor returns only older rows', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    sql(
      `insert into chat_messages (thread_id, sender_id, content, message_type, metadata, created_at) values
       ('${thread}', '${USER.ana}', 'plain', 'text', null, '2020-01-01T00:00:01Z'),
       ('${thread}', '${USER.ana}', 'ref', 'text', '{"reference_id":"r1"}', '2020-01-01T00:00:02Z'),
       ('${thread}', '${USER.ana}', 'stored', 'image', '{"storage_file_id":"s1"}', '2020-01-01T00:00:03Z'),
       ('${thread}', '${USER.ana}', 'attached', 'text', '{"attachment_storage_file_id":"a1"}', '2020-01-01T00:00:04Z'),
       ('${thread}', '${USER.ana}', 'uploading', 'text', '{"uploading":true}', '2020-01-01T00:00:05Z'),
       ('${thread}', '${USER.ana}', 'uploaded', 'text', '{"uploading":false}', '2020-01-01T00:00:06Z'),
       ('${thread}', '${USER.ana}', 'joined', 'system', '{"action":"member_added"}', '2020-01-01T00:00:07Z'),
       ('${thread}', '${USER.ana}', 'task', 'task', '{"task_id":"t"}', '2020-01-01T00:00:08Z'),
       ('${thread}', '${USER.ana}', 'again', 'taskReactivated', null, '2020-01-01T00:00:09Z')`,
    );
    const contents = async (filter: 'all' | 'files' | 'activity' | 'tasks', cursor?: string) =>
      (await ana.messages.loadMessagePage(thread, filter, cursor)).mensajes.map((m) => m.content);
    expect(await contents('files')).toEqual(['ref', 'stored', 'attached', 'uploading']);
    expect(await contents('activity')).toEqual(['joined']);
    expect(await contents('tasks')).toEqual(['task', 'again']);
    expect(await contents('all')).toHaveLength(9);
    expect(await contents('files', '2020-01-01T00:00:04Z')).toEqual(['ref', 'stored']);
    expect(await ana.messages.hasOlderMessages(thread, '2020-01-01T00:00:01Z')).toBe(false);
    expect(await ana.messages.hasOlderMessages(thread, '2020-01-01T00:00:02Z')).toBe(true);
  });
});

describe('sending', () => {
  it('stores the trimmed text with its reply quote and puts it in the conversation summary', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const quoted = await ana.sending.sendTextMessage(ana.profile, thread, 'x'.repeat(300));
    const stored = await ana.sending.sendTextMessage(ana.profile, thread, '  \n hola equipo \t', quoted);
    expect(stored).toMatchObject({ content: 'hola equipo', sender_id: USER.ana, message_type: 'text' });
    expect(stored.metadata?.reply_to).toEqual({
      message_id: quoted.id,
      sender_name: ana.profile.displayName,
      content: 'x'.repeat(200),
      message_type: 'text',
    });
    const summary = () => sql(`select last_message from chat_threads where id = '${thread}'`);
    expect(await until(summary, (s) => s === 'hola equipo')).toBe('hola equipo');
    await expect(ana.sending.sendTextMessage(ana.profile, thread, ' \n ')).rejects.toThrow('empty');
  });

  it('a resend of a stored id returns the stored row without a second summary update or push', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const id = crypto.randomUUID();
    const first = await ana.sending.sendTextMessage(ana.profile, thread, 'una vez', null, id);
    const summary = () => sql(`select last_message from chat_threads where id = '${thread}'`);
    await until(summary, (s) => s === 'una vez');
    sql(`update chat_threads set last_message = 'marca' where id = '${thread}'`);

    const rec = recordRequests();
    const again = await ana.sending.sendTextMessage(ana.profile, thread, 'una vez', null, id);
    await new Promise((r) => setTimeout(r, 200));
    rec.restore();
    expect(again).toEqual(first);
    expect(sql(`select count(*) from chat_messages where id = '${id}'`)).toBe('1');
    expect(summary()).toBe('marca');
    expect(rec.seen.filter((r) => r.url.includes('/chat_threads') || r.url.includes('/push/'))).toEqual([]);
  });

  it('insertMessageOnce returns the row another writer stored under the id first', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    const id = crypto.randomUUID();
    const row = { thread_id: thread, sender_id: USER.ana, sender_name: 'Ana', message_type: 'text' as const };
    const results = await Promise.all(
      ['uno', 'dos', 'tres'].map((content) =>
        ana.sending.insertMessageOnce({ ...row, id, content, metadata: null }),
      ),
    );
    expect(new Set(results.map((r) => r.content)).size).toBe(1);
    expect(sql(`select count(*) from chat_messages where id = '${id}'`)).toBe('1');
  });
});

describe('the open conversation', () => {
  it('installs messages, members, receipts and reactions, keeps older pages and marks read', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    seedMessages(thread, USER.carla, 60);
    sql(`insert into chat_read_state (thread_id, user_id, last_read_at) values
         ('${thread}', '${USER.carla}', '2020-01-01T00:00:30Z')`);
    const { shell, state } = recordingShell(ana);
    shell.serie.abrir(thread);
    await ana.conversation.openConversation(shell, { id: thread }, true);
    expect(state.messages.map((m) => m.content)).toEqual(
      Array.from({ length: 50 }, (_, i) => `seed ${i + 11}`),
    );
    expect([...state.memberIds].sort()).toEqual([USER.ana, USER.carla].sort());
    expect(state.receipts.get(USER.carla)).toMatch(/^2020-01-01T00:00:30/);
    expect(state.unread.get(thread)).toBe(0);
    expect(
      sql(`select count(*) from chat_read_state where thread_id = '${thread}' and user_id = '${USER.ana}'`),
    ).toBe('1');
    expect(ana.cacheStore.cacheSnapshot().messages[thread]).toHaveLength(50);

    // An older page on screen survives a reload of the latest one.
    await ana.conversation.loadOlder(shell);
    expect(state.messages).toHaveLength(60);
    expect(state.hasMore).toBe(false);
    seedMessages(thread, USER.carla, 1, '2021-01-01T00:00:00Z');
    await ana.conversation.openConversation(shell, { id: thread }, false);
    expect(state.messages).toHaveLength(61);
    expect(new Set(state.messages.map((m) => m.id)).size).toBe(61);
  });

  it('shows the rows kept from the last visit before the load answers, and keeps the unchanged ones', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    seedMessages(thread, USER.ana, 3);
    const visita = recordingShell(ana);
    visita.shell.serie.abrir(thread);
    await ana.conversation.openConversation(visita.shell, { id: thread }, false);
    seedMessages(thread, USER.ana, 1, '2021-01-01T00:00:00Z');

    const { shell, state } = recordingShell(ana);
    shell.serie.abrir(thread);
    const carga = ana.conversation.openConversation(shell, { id: thread }, false);
    expect(state.messages.map((m) => m.content)).toEqual(['seed 1', 'seed 2', 'seed 3']);
    const conocidas = [...state.messages];
    await carga;
    expect(state.messages.map((m) => m.content)).toEqual(['seed 1', 'seed 2', 'seed 3', 'seed 1']);
    expect(state.messages.slice(0, 3).every((m, i) => m === conocidas[i])).toBe(true);
  });

  it('drops the result of a load overtaken by another conversation or a later load', async () => {
    const ana = await chatAs(EMAIL.ana);
    const [first, second] = [freshGroup([USER.ana]), freshGroup([USER.ana])];
    seedMessages(first, USER.ana, 3);
    const { shell, state } = recordingShell(ana);
    shell.serie.abrir(first);
    const stale = ana.conversation.openConversation(shell, { id: first }, false);
    shell.serie.abrir(second);
    await stale;
    expect(state.messages).toEqual([]);

    shell.serie.abrir(first);
    const overtaken = ana.conversation.openConversation(shell, { id: first }, false);
    const check = shell.serie.pedido(first);
    await overtaken;
    expect(state.messages).toEqual([]);
    expect(check()).toBe(true);
  });

  it('never asks for older messages below a full page; jumps to an old message page by page', async () => {
    const ana = await chatAs(EMAIL.ana);
    const small = freshGroup([USER.ana]);
    seedMessages(small, USER.ana, 49);
    const { shell, state } = recordingShell(ana);
    shell.serie.abrir(small);
    await ana.conversation.openConversation(shell, { id: small }, false);
    const rec = recordRequests();
    await ana.conversation.loadOlder(shell);
    rec.restore();
    expect(messageReads(rec.seen)).toEqual([]);
    expect(state.hasMore).toBe(false);

    const big = freshGroup([USER.ana]);
    seedMessages(big, USER.ana, 170);
    const target = sql(`select id from chat_messages where thread_id = '${big}' and content = 'seed 5'`);
    shell.serie.abrir(big);
    state.messages = [];
    state.filter = 'tasks';
    await ana.conversation.openConversation(shell, { id: big }, false);
    await ana.conversation.jumpToMessage(shell, target);
    expect(state.filter).toBe('all');
    expect(state.revealed).toEqual([target]);
    expect(state.messages).toHaveLength(170);
    await ana.conversation.jumpToMessage(shell, crypto.randomUUID());
    expect(state.notices).toEqual(['messageNotFound']);
  });
});
