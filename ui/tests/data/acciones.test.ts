// Editing, deleting, pinning, forwarding and searching messages, the chat commands, mention notices
// and questions to the assistant, against the local backend: the data layer as the screens call it,
// and the backend's own refusals when a caller goes around it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../data/messages';
import { chatAs, clearFaults, freshGroup, injectFault, recordCalls, recordingShell, until } from './chat';
import { COMPANY_A, EMAIL, USER, sql } from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(async () => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  await clearFaults();
});

/** The message modules and the action modules, loaded on one signed-in data layer. */
async function actionsAs(email: string, otherDevice = false) {
  const chat = await chatAs(email, otherDevice);
  return {
    ...chat,
    actions: await import('../../data/messageActions'),
    pins: await import('../../data/pins'),
    search: await import('../../data/search'),
    commands: await import('../../data/chatCommands'),
    assistant: await import('../../data/assistant'),
  };
}

/** A message stored behind the page's back, read back as the interface gets it. */
function stored(
  thread: string,
  sender: string,
  content: string,
  metadata: object | null = null,
  at?: string,
) {
  const meta = metadata ? `'${JSON.stringify(metadata).replace(/'/g, "''")}'` : 'null';
  const when = at ? `'${at}'` : 'now()';
  const row = sql(
    `insert into chat_messages (thread_id, sender_id, sender_name, content, metadata, created_at)
     values ('${thread}', '${sender}', 'Autor', '${content.replace(/'/g, "''")}', ${meta}, ${when})
     returning row_to_json(chat_messages)`,
  );
  return JSON.parse(row) as ChatMessage;
}

const count = (where: string) => Number(sql(`select count(*) from ${where}`));

/** The number of rows of every table of the application and the platform, one figure. */
const allRows = () =>
  sql(
    `select sum((xpath('/row/c/text()', query_to_xml(format('select count(*) as c from %I.%I', schemaname, relname), false, true, '')))[1]::text::bigint)
     from pg_stat_user_tables where schemaname in ('public', 'velmo_platform')`,
  );

/** A stored file with `n` references to a message, as an upload and forwarded copies leave them. */
function fileWithReferences(messageId: string, n: number) {
  const file = sql(
    `insert into velmo_platform.files (institution_id, provider, file_name, mime_type, file_size, bucket, storage_path, message_id)
     values ('${COMPANY_A}', 'supabase', 'plano.pdf', 'application/pdf', 10, 'chat-attachments', 'x/plano.pdf', '${messageId}')
     returning id`,
  );
  sql(
    `insert into velmo_platform.file_references (file_id, entity_type, entity_id)
     select '${file}', 'chat_message', '${messageId}' from generate_series(1, ${n})`,
  );
  return file;
}

describe('editing and deleting', () => {
  it('the sender edits a text; attachments, system rows and other people\u2019s messages are refused', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const mine = stored(thread, USER.ana, 'antes', {
      reply_to: { message_id: 'x', sender_name: null, content: 'c', message_type: 'text' },
    });
    sql(`update chat_threads set last_message = 'resumen' where id = '${thread}'`);
    await ana.actions.editMessage(mine, ana.profile, '  después \n');
    const after = JSON.parse(sql(`select row_to_json(m) from chat_messages m where id = '${mine.id}'`));
    expect(after.content).toBe('después');
    expect(after.metadata).toMatchObject({ edited: true, reply_to: { message_id: 'x' } });
    expect(sql(`select last_message from chat_threads where id = '${thread}'`)).toBe('resumen');

    const carlas = stored(thread, USER.carla, 'de Carla');
    const attachment = stored(thread, USER.ana, 'plano.pdf', { reference_id: 'r1', file_name: 'plano.pdf' });
    const uploading = stored(thread, USER.ana, 'foto.png', { uploading: true });
    const refused: [string, ChatMessage][] = [
      ['somebody else\u2019s', carlas],
      // A forged sender does not get past the backend: the update reaches no row.
      ['forged as own', { ...carlas, sender_id: USER.ana }],
      ['attachment', attachment],
      ['uploading', uploading],
      ['system', { ...mine, message_type: 'system' }],
      ['synthetic task row', { ...mine, id: 'synthetic_task_1' }],
    ];
    for (const [what, message] of refused) {
      await expect(ana.actions.editMessage(message, ana.profile, 'cambiado'), what).rejects.toThrow(
        'permission',
      );
    }
    expect(
      sql(
        `select string_agg(content, ',' order by content) from chat_messages where thread_id = '${thread}'`,
      ),
    ).toBe('de Carla,después,foto.png,plano.pdf');
    // Around the data layer: the backend itself keeps Carla's row and system notices unchanged.
    const direct = await ana.client
      .backendClient()
      .from('chat_messages')
      .update({ content: 'x' })
      .eq('id', carlas.id)
      .select('id');
    expect(direct.data ?? []).toEqual([]);
    expect(sql(`select content from chat_messages where id = '${carlas.id}'`)).toBe('de Carla');
  });

  it('deletes a text; an attachment moves its one reference to the trash and leaves a notice', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const text = stored(thread, USER.ana, 'borrame');
    await ana.actions.deleteMessage(text, ana.profile);
    expect(count(`chat_messages where id = '${text.id}'`)).toBe(0);

    const file = stored(thread, USER.ana, 'plano.pdf', { reference_id: 'r', file_name: 'plano.pdf' });
    fileWithReferences(file.id, 1);
    await ana.actions.deleteMessage(file, ana.profile);
    expect(count(`chat_messages where id = '${file.id}'`)).toBe(0);
    expect(count(`velmo_platform.file_references where entity_id = '${file.id}'`)).toBe(0);
    expect(
      sql(
        `select content || '|' || (metadata->>'action') from chat_messages where thread_id = '${thread}' and message_type = 'system'`,
      ),
    ).toBe(`${ana.profile.displayName} eliminó un adjunto: plano.pdf|attachment_deleted`);
  });

  it('refuses, deleting nothing, an attachment with two references and other people\u2019s messages', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const shared = stored(thread, USER.ana, 'plano.pdf', { reference_id: 'r', file_name: 'plano.pdf' });
    fileWithReferences(shared.id, 2);
    await expect(ana.actions.deleteMessage(shared, ana.profile)).rejects.toThrow('reference');
    expect(count(`chat_messages where id = '${shared.id}'`)).toBe(1);
    expect(count(`velmo_platform.file_references where entity_id = '${shared.id}'`)).toBe(2);

    const carlas = stored(thread, USER.carla, 'de Carla');
    for (const message of [
      carlas,
      { ...carlas, sender_id: USER.ana },
      { ...carlas, sender_id: USER.ana, message_type: 'system' as const },
    ]) {
      await expect(ana.actions.deleteMessage(message, ana.profile)).rejects.toThrow('permission');
    }
    expect(count(`chat_messages where id = '${carlas.id}'`)).toBe(1);
    expect(count(`chat_messages where thread_id = '${thread}' and message_type = 'system'`)).toBe(0);
  });

  it('stores a transcript only on the sender\u2019s own voice note', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const note = stored(thread, USER.ana, '', { voice_note: true, duration_ms: 1200 });
    const saved = await ana.actions.saveTranscript(ana.profile, note, ' hola mundo ', 'es');
    expect(saved.metadata).toMatchObject({
      voice_note: true,
      duration_ms: 1200,
      transcript: 'hola mundo',
      transcript_lang: 'es',
    });
    const carlas = stored(thread, USER.carla, '', { voice_note: true });
    await expect(ana.actions.saveTranscript(ana.profile, carlas, 'x', 'es')).rejects.toThrow('permission');
    await expect(
      ana.actions.saveTranscript(ana.profile, { ...note, metadata: null }, 'x', 'es'),
    ).rejects.toThrow('permission');

    // Going around the page's check: a member passes Ana's note off as her own, a stranger from the
    // other company writes the metadata directly. Neither reaches the row.
    const carla = await actionsAs(EMAIL.carla, true);
    await expect(
      carla.actions.saveTranscript(carla.profile, { ...saved, sender_id: USER.carla }, 'falso', 'es'),
    ).rejects.toThrow();
    const elena = await actionsAs(EMAIL.elena, true);
    const written = await elena.client
      .backendClient()
      .from('chat_messages')
      .update({ metadata: { voice_note: true, transcript: 'falso' } })
      .eq('id', note.id)
      .select('id');
    expect(written.data ?? []).toEqual([]);
    expect(sql(`select metadata->>'transcript' from chat_messages where id = '${note.id}'`)).toBe(
      'hola mundo',
    );
  });
});

describe('pins', () => {
  it('three at most: a fourth is "limit", pinning a pinned one at three writes nothing, unpin frees a place', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const ms = ['uno', 'dos', 'tres', 'cuatro'].map((c) => stored(thread, USER.carla, c));
    // Pinned against the order of their ids, and the first pin's row rewritten so that the table holds
    // it last: neither the key's order nor the table's is the order the pins were made in.
    const pinned = ms.slice(0, 3).sort((a, b) => (a.id < b.id ? 1 : -1));
    for (const m of pinned) await ana.pins.pinMessage(ana.profile, m);
    sql(`update chat_pinned_messages set pinned_by = pinned_by where message_id = '${pinned[0]!.id}'`);
    expect(await ana.pins.listPins(thread)).toEqual(
      pinned.map((m) => ({ message_id: m.id, content: m.content })),
    );

    await expect(ana.pins.pinMessage(ana.profile, ms[3]!)).rejects.toThrow('limit');
    const rec = recordCalls();
    await ana.pins.pinMessage(ana.profile, ms[1]!);
    rec.restore();
    expect(rec.seen.filter((c) => c.method !== 'GET')).toEqual([]);
    expect(count(`chat_pinned_messages where thread_id = '${thread}'`)).toBe(3);

    // Going around the client's count: the backend keeps the limit too.
    const direct = await ana.client
      .backendClient()
      .from('chat_pinned_messages')
      .insert({ thread_id: thread, message_id: ms[3]!.id, pinned_by: USER.ana });
    expect(direct.error?.code).toBe('23514');

    await ana.pins.unpinMessage(ms[0]!);
    await ana.pins.pinMessage(ana.profile, ms[3]!);
    expect((await ana.pins.listPins(thread)).map((p) => p.message_id).sort()).toEqual(
      [ms[1]!.id, ms[2]!.id, ms[3]!.id].sort(),
    );
    await expect(ana.pins.pinMessage(ana.profile, { ...ms[0]!, id: 'synthetic_task_9' })).rejects.toThrow(
      'permission',
    );
  });

  it('somebody who is not a member can neither pin nor unpin there', async () => {
    const bruno = await actionsAs(EMAIL.bruno);
    const thread = freshGroup([USER.ana, USER.carla]);
    const m = stored(thread, USER.ana, 'ajeno');
    sql(
      `insert into chat_pinned_messages (thread_id, message_id, pinned_by) values ('${thread}', '${m.id}', '${USER.ana}')`,
    );
    await expect(
      bruno.pins.pinMessage(bruno.profile, { ...m, id: stored(thread, USER.ana, 'otro').id }),
    ).rejects.toMatchObject({
      code: '42501',
    });
    await bruno.pins.unpinMessage(m);
    expect(count(`chat_pinned_messages where thread_id = '${thread}'`)).toBe(1);
  });
});

describe('forwarding', () => {
  it('copies once per id, without the quote, marked with its origin and announced once', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const source = freshGroup([USER.ana, USER.carla]);
    const target = freshGroup([USER.ana, USER.carla], 'destino');
    const m = stored(source, USER.carla, 'reenviame', {
      reply_to: { message_id: 'q', sender_name: null, content: 'c', message_type: 'text' },
      whatsapp_sent: true,
    });
    const id = crypto.randomUUID();
    const first = await ana.actions.forwardMessage(ana.profile, m, { id: target }, id);
    const second = await ana.actions.forwardMessage(ana.profile, m, { id: target }, id);
    expect(second).toEqual(first);
    expect(count(`chat_messages where thread_id = '${target}'`)).toBe(1);
    expect(first).toMatchObject({
      id,
      thread_id: target,
      sender_id: USER.ana,
      content: 'reenviame',
      message_type: 'text',
    });
    expect(first.metadata).toEqual({
      forwarded: { from_thread_id: source, from_message_id: m.id, original_sender_name: 'Autor' },
    });
    expect(
      await until(
        () => sql(`select last_message from chat_threads where id = '${target}'`),
        (s) => s === 'reenviame',
      ),
    ).toBe('reenviame');
  });

  it('refuses notices and conversations the user may not write to, storing nothing', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const source = freshGroup([USER.ana]);
    const foreign = freshGroup([USER.carla]);
    const m = stored(source, USER.ana, 'hola');
    for (const type of ['system', 'task', 'taskReactivated', 'ai_ask_combined'] as const) {
      await expect(
        ana.actions.forwardMessage(
          ana.profile,
          { ...m, message_type: type },
          { id: source },
          crypto.randomUUID(),
        ),
      ).rejects.toThrow('forward');
    }
    await expect(
      ana.actions.forwardMessage(ana.profile, m, { id: foreign }, crypto.randomUUID()),
    ).rejects.toMatchObject({
      code: '42501',
    });
    expect(count(`chat_messages where thread_id = '${foreign}'`)).toBe(0);
  });

  it('an attachment\u2019s copy gets its own reference to the same file', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const source = freshGroup([USER.ana]);
    const target = freshGroup([USER.ana]);
    const m = stored(source, USER.ana, 'plano.pdf', {
      reference_id: 'r',
      file_name: 'plano.pdf',
      provider: 'supabase',
    });
    const file = fileWithReferences(m.id, 1);
    const copy = await ana.actions.forwardMessage(ana.profile, m, { id: target }, crypto.randomUUID());
    expect(copy.metadata).toMatchObject({
      uploading: false,
      provider: 'supabase',
      source_file_id: file,
      file_name: 'plano.pdf',
    });
    expect(sql(`select id::text from velmo_platform.file_references where entity_id = '${copy.id}'`)).toBe(
      copy.metadata?.reference_id,
    );
  });
});

describe('search', () => {
  it('finds text and transcripts of the user\u2019s conversations only, wildcards and injections taken literally', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const [mine, other] = [freshGroup([USER.ana, USER.carla], 'Búsqueda'), freshGroup([USER.carla])];
    const tag = crypto.randomUUID().slice(0, 8);
    stored(mine, USER.carla, `${tag} descuento del 50% hoy`, null, '2030-01-01T00:00:01Z');
    stored(mine, USER.carla, `${tag} descuento del 50 hoy`, null, '2030-01-01T00:00:02Z');
    stored(mine, USER.carla, `${tag} archivo_final listo`, null, '2030-01-01T00:00:03Z');
    stored(mine, USER.carla, `${tag} archivoXfinal`, null, '2030-01-01T00:00:04Z');
    stored(mine, USER.carla, `${tag} a.*b' or 1=1 --`, null, '2030-01-01T00:00:05Z');
    stored(mine, USER.carla, `${tag} 2*3 es seis`, null, '2030-01-01T00:00:07Z');
    stored(mine, USER.carla, `${tag} 2 por 3 es seis`, null, '2030-01-01T00:00:08Z');
    stored(
      mine,
      USER.carla,
      '',
      { voice_note: true, transcript: `${'x'.repeat(100)} dijo ${tag}-voz en la nota` },
      '2030-01-01T00:00:06Z',
    );
    stored(other, USER.carla, `${tag} secreto ajeno`);

    const contents = async (q: string) =>
      (await ana.search.searchMessages(ana.profile, q)).resultados.map((r) => r.mensaje.content);
    const cases: [string, string[]][] = [
      [`${tag} descuento del 50%`, [`${tag} descuento del 50% hoy`]],
      [`${tag} archivo_final`, [`${tag} archivo_final listo`]],
      [`${tag} a.*b' or 1=1 --`, [`${tag} a.*b' or 1=1 --`]],
      [`${tag} a.*`, [`${tag} a.*b' or 1=1 --`]],
      [`${tag} 2*3`, [`${tag} 2*3 es seis`]],
      [`${tag} 2*`, [`${tag} 2*3 es seis`]],
      [`${tag} SECRETO`, []],
      [`${tag}%`, []],
      ['\\', []],
      ['   ', []],
    ];
    for (const [q, expected] of cases) expect(await contents(q), q).toEqual(expected);

    const voice = await ana.search.searchMessages(ana.profile, `${tag}-VOZ`);
    expect(voice.resultados).toHaveLength(1);
    expect(voice.resultados[0]).toMatchObject({ thread_id: mine, thread_name: 'Búsqueda' });
    expect(voice.resultados[0]!.fragmento).toBe(`${'x'.repeat(49)} dijo ${tag}-voz en la nota`);

    // A 10,000-character text is refused before anything is sent; 1,000 characters are searched.
    const rec = recordCalls();
    await expect(ana.search.searchMessages(ana.profile, `${tag}${'%_\\'.repeat(3330)}`)).rejects.toThrow(
      'search',
    );
    rec.restore();
    expect(rec.seen).toEqual([]);
    expect(await contents(`${tag}${'%_\\'.repeat(330)}`)).toEqual([]);
    expect(count(`chat_messages where content like '${tag}%'`)).toBe(8);
  });

  it('pages newest first by the pair cursor, within one conversation when asked', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const [a, b] = [freshGroup([USER.ana]), freshGroup([USER.ana])];
    const tag = crypto.randomUUID().slice(0, 8);
    sql(
      `insert into chat_messages (thread_id, sender_id, content, created_at)
       select case when i % 2 = 0 then '${a}'::uuid else '${b}'::uuid end, '${USER.ana}', '${tag} ' || i,
              '2031-01-01'::timestamptz + (i / 3) * interval '1 second'
       from generate_series(1, 7) i`,
    );
    const seen: string[] = [];
    let page = await ana.search.searchMessages(ana.profile, tag, null, null, 3);
    for (;;) {
      seen.push(...page.resultados.map((r) => r.mensaje.content));
      if (!page.hayMas) break;
      page = await ana.search.searchMessages(ana.profile, tag, null, page.cursor, 3);
    }
    const expected = sql(
      `select string_agg(content, ',' order by created_at desc, id desc) from chat_messages where content like '${tag} %'`,
    ).split(',');
    expect(seen).toEqual(expected);
    const onlyA = await ana.search.searchMessages(ana.profile, tag, a);
    expect(onlyA.resultados.every((r) => r.thread_id === a)).toBe(true);
    expect(onlyA.resultados).toHaveLength(3);
  });

  it('searches 85 conversations in one request whose address stays short', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const tag = crypto.randomUUID().slice(0, 8);
    const last = sql(
      `with t as (insert into chat_threads (institution_id, context_type, name)
                  select '${COMPANY_A}', 'project', '${tag}' from generate_series(1, 85) returning id),
            m as (insert into chat_thread_members (thread_id, user_id) select id, '${USER.ana}' from t)
       select max(id::text) from t`,
    );
    stored(last, USER.ana, `${tag} al final`);
    const rec = recordCalls();
    const page = await ana.search.searchMessages(ana.profile, `${tag} al final`);
    const long = await ana.search.searchMessages(ana.profile, `${tag}${'%_\\'.repeat(330)}`);
    rec.restore();
    expect(page.resultados.map((r) => [r.mensaje.content, r.thread_name])).toEqual([
      [`${tag} al final`, tag],
    ]);
    expect(long.resultados).toEqual([]);
    const searches = rec.seen.filter((c) => c.url.includes('/rest/v1/'));
    // Per search: the search itself, then the titles of the conversations found (none for the second).
    expect(searches.map((c) => new URL(c.url).pathname.split('/').at(-1))).toEqual([
      'chat_search_messages',
      'chat_threads',
      'chat_search_messages',
    ]);
    expect(Math.max(...searches.map((c) => c.url.length))).toBeLessThan(300);
    sql(`delete from chat_threads where name = '${tag}'`);
  }, 60_000);
});

describe('chat commands', () => {
  const people = [
    { id: USER.ana, name: 'Ana' },
    { id: USER.carla, name: 'Carla' },
    { id: USER.bruno, name: 'Carla Ruiz' },
  ];
  it.each([
    ['/celebrate', 'Yo celebró 🎉', { action: 'celebrate' }],
    ['  /CELEBRAR ', 'Yo celebró 🎉', { action: 'celebrate' }],
    ['/up', 'Yo 👍', { action: 'up' }],
    ['/up   listo el informe ', 'Yo 👍\nlisto el informe', { action: 'up', up_message: 'listo el informe' }],
    [
      '/nudge @Carla Ruiz mirá esto',
      'Yo pidió la atención de Carla Ruiz\nmirá esto',
      { action: 'nudge', nudge_target: 'Carla Ruiz', nudge_message: 'mirá esto' },
    ],
    ['/nudge @Carla', 'Yo pidió la atención de Carla', { action: 'nudge', nudge_target: 'Carla' }],
    [
      '/nudge @Zoe hola',
      'Yo pidió la atención de Zoe\nhola',
      { action: 'nudge', nudge_target: 'Zoe', nudge_message: 'hola' },
    ],
    ['/nudge', 'Yo pidió la atención de el grupo', { action: 'nudge', nudge_target: 'el grupo' }],
    [
      '/nudge vengan',
      'Yo pidió la atención de el grupo\nvengan',
      { action: 'nudge', nudge_target: 'el grupo', nudge_message: 'vengan' },
    ],
  ])('%j', async (text, content, metadata) => {
    const { chatCommandMessage } = await import('../../data/chatCommands');
    expect(chatCommandMessage('Yo', null, text, people)).toEqual({ content, metadata });
  });

  it('stores the notice as the sender, refused by the backend when reshaped; unknown commands store nothing', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla], '');
    const name = ana.profile.displayName;
    const up = await ana.commands.runChatCommand(
      ana.profile,
      { id: thread, name: null },
      '/up listo',
      people,
    );
    expect(up).toMatchObject({ message_type: 'system', sender_id: USER.ana, content: `${name} 👍\nlisto` });
    const nudge = await ana.commands.runChatCommand(
      ana.profile,
      { id: thread, name: 'Equipo' },
      '/nudge',
      people,
    );
    expect(nudge?.content).toBe(`${name} pidió la atención de Equipo`);
    expect(
      await ana.commands.runChatCommand(ana.profile, { id: thread, name: null }, '/bailar', people),
    ).toBeNull();
    expect(
      await until(
        () => sql(`select last_message from chat_threads where id = '${thread}'`),
        (s) => s.includes('atención'),
      ),
    ).toBe(`${name} pidió la atención de Equipo`);
    // A notice that claims what the sender did not write is refused by the backend.
    const forged = await ana.client
      .backendClient()
      .from('chat_messages')
      .insert({
        thread_id: thread,
        sender_id: USER.ana,
        message_type: 'system',
        content: 'Carla celebró 🎉',
        metadata: { action: 'celebrate' },
      });
    expect(forged.error?.code).toBe('42501');
    expect(count(`chat_messages where thread_id = '${thread}'`)).toBe(2);
  });
});

describe('mentions', () => {
  it('tells each mentioned member once through the assistant; a former member and the author are not told', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla], 'Obra');
    const people = [
      { id: USER.ana, name: 'Ana Torres', institution_id: COMPANY_A },
      { id: USER.carla, name: 'Carla', institution_id: COMPANY_A },
      { id: USER.carla, name: 'Carla', institution_id: COMPANY_A },
      { id: USER.bruno, name: 'Bruno', institution_id: COMPANY_A }, // no longer a member
    ];
    const text = `@Carla y @Bruno y @Ana Torres: ${'z'.repeat(100)}`;
    await ana.commands.notifyMentions(ana.profile, { id: thread, name: 'Obra' }, { content: text }, people);
    const told = JSON.parse(
      sql(`select coalesce(json_agg(json_build_object('to', recipient_id, 'title', title, 'body', body, 'meta', metadata)), '[]')
           from assistant_notifications where metadata->>'entity_id' = '${thread}'`),
    );
    expect(told).toEqual([
      {
        to: USER.carla,
        title: `${ana.profile.displayName} te mencionó en Obra`,
        body: text.slice(0, 80),
        meta: {
          entity_type: 'chat_message',
          entity_id: thread,
          mention: true,
          sender: { user_id: USER.ana, name: ana.profile.displayName },
          preview: text.slice(0, 80),
        },
      },
    ]);
  });
});

describe('questions to the assistant', () => {
  it('shows the answer\u2019s plain text to the asker only and stores it nowhere', async () => {
    const ana = await actionsAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla], 'Consulta');
    const { shell, state, type } = recordingShell(ana);
    shell.extensions = {
      askAssistant: async (p, id, q) =>
        ana.assistant.answerMessage(id, 'Asistente', await ana.assistant.askAssistant(p, id, q)),
      runChatCommand: async (p, id, text) =>
        (await ana.commands.runChatCommand(p, { id, name: null }, text, [])) !== null,
    };
    shell.serie.abrir(thread);
    await ana.conversation.openConversation(shell, { id: thread }, false);
    const before = allRows();
    type('/ASK ¿qué <img src=x onerror="window.pwned=1"> falta & cuándo?');
    await ana.conversation.sendDraft(shell);
    const answer = state.messages.at(-1)!;
    expect(answer).toMatchObject({
      sender_id: 'ai',
      sender_name: 'Asistente',
      message_type: 'ai_ask_combined',
      thread_id: thread,
    });
    // Entities decoded, markup dropped: the question comes back as the literal text it was.
    expect(answer.content).toContain('¿qué <img src=x onerror="window.pwned=1"> falta & cuándo?');
    expect(answer.content).toContain('Consulta');
    expect(answer.content).not.toMatch(/<h3>|&lt;|&amp;/);
    expect((window as { pwned?: number }).pwned).toBeUndefined();
    expect(state.composer).toBe('');
    expect(count(`chat_messages where thread_id = '${thread}'`)).toBe(0);
    expect(allRows()).toBe(before);
    expect(ana.cacheStore.cacheSnapshot().messages[thread] ?? []).not.toContainEqual(
      expect.objectContaining({ sender_id: 'ai' }),
    );

    type('/ask');
    await ana.conversation.sendDraft(shell);
    expect(state.notices).toEqual(['unknown_command']);

    await injectFault({ path: '/assistant/chat/ask', count: 1, action: 'drop' });
    type('/ask ¿sigue?');
    await ana.conversation.sendDraft(shell);
    expect(state.notices).toEqual(['unknown_command', 'command_failed']);
    expect(state.composer).toBe('/ask ¿sigue?');
    expect(ana.cacheStore.cacheSnapshot().queue).toEqual([]);
  });

  it.each([
    ['<p>a &amp; b &lt;c&gt;</p>', 'a & b <c>'],
    // A leading script lands in the document's head: neither run nor part of the body's text.
    ['<script>window.pwned=1</script><b onmouseover="window.pwned=1">hola</b>', 'hola'],
    ['<p>uno</p><script>window.pwned=1</script>', 'unowindow.pwned=1'],
    ['<img src=x onerror="window.pwned=1">', ''],
    ['', ''],
  ])('plain text of %j', async (html, text) => {
    const { plainTextOfHtml } = await import('../../data/assistant');
    expect(plainTextOfHtml(html)).toBe(text);
    expect((window as { pwned?: number }).pwned).toBeUndefined();
  });
});
