// The platform API of the local gateway with real fetch calls carrying real access tokens: who may call,
// people search, pushes, message files, library and Drive files, tasks by e-mail, transcription parts.
import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PLATFORM, as, call, control, type Caller } from './platform-env';
import { sql } from './realtime-env';
import { ANA, BRUNO_A, COMPANY_A, COMPANY_B, DESIGN_GROUP, anonKey, signedIn, thread } from './rest-env';

const DIEGO = '5b000000-0000-4000-8000-000000000004';
const CARLA_FILE_MESSAGE = 'e0000000-0000-4000-8000-000000000003';
const TRANSCRIPTION_TASK = 'b0000000-0000-4000-8000-000000000007';
const CARLA_PART = '7c000000-0000-4000-8000-000000000002';
const ANA_PART = '7c000000-0000-4000-8000-000000000001';

let ana: SupabaseClient, bruno: SupabaseClient, carla: SupabaseClient, diego: SupabaseClient;
let anaA: Caller, brunoA: Caller, carlaA: Caller, diegoB: Caller;

beforeAll(async () => {
  [ana, bruno, carla, diego] = await Promise.all([
    signedIn('ana@velmo.test'),
    signedIn('bruno@velmo.test'),
    signedIn('carla@velmo.test'),
    signedIn('diego@velmo.test'),
  ]);
  [anaA, brunoA, carlaA, diegoB] = await Promise.all([
    as(ana, COMPANY_A),
    as(bruno, COMPANY_A),
    as(carla, COMPANY_A),
    as(diego, COMPANY_B),
  ]);
});

afterAll(async () => {
  // Parts completed and links made here would surprise the suites that follow.
  await control('POST', 'reset');
});

async function placeholder(client: SupabaseClient, sender: string, name: string): Promise<string> {
  const { data, error } = await client
    .from('chat_messages')
    .insert({
      thread_id: DESIGN_GROUP,
      sender_id: sender,
      content: `📎 [${name}](#)`,
      metadata: { uploading: true, file_name: name },
    })
    .select('id')
    .single();
  expect(error).toBeNull();
  return (data as { id: string }).id;
}

function form(file: Blob, name: string, uploadId?: string): FormData {
  const f = new FormData();
  f.append('file', file, name);
  if (uploadId) f.append('upload_id', uploadId);
  return f;
}

describe('callers', () => {
  const paths: [string, string, unknown?][] = [
    ['GET', '/users/search?q=die'],
    ['POST', '/push/chat', { thread_id: DESIGN_GROUP }],
    ['GET', '/storage/selectable-files?provider=supabase'],
    ['POST', '/storage/signed-url', { file_id: '5f0e0000-0000-4000-8000-000000000101' }],
    ['GET', `/transcribe/tasks/${TRANSCRIPTION_TASK}/parts`],
    ['POST', '/tasks/external/resolve', { email: 'diego@velmo.test' }],
  ];

  it('refuse calls without a valid token of an enabled person with 401, and other companies with 403', async () => {
    const fabio = await signedIn('fabio@velmo.test').catch(() => null);
    const gabi = await signedIn('gabi@velmo.test').catch(() => null);
    const strangers: [Caller, number][] = [
      [{ company: COMPANY_A }, 401],
      [{ token: 'not-a-token', company: COMPANY_A }, 401],
      [{ token: anonKey, company: COMPANY_A }, 401],
      [{ token: anaA.token }, 403], // no company named
      [{ token: anaA.token, company: 'lumar' }, 403],
      [{ token: anaA.token, company: COMPANY_B }, 403],
    ];
    if (fabio) strangers.push([await as(fabio, COMPANY_A), 401]);
    if (gabi) strangers.push([await as(gabi, COMPANY_A), 403]);
    for (const [method, path, json] of paths) {
      for (const [who, status] of strangers) {
        const res = await call(PLATFORM, who, path, { method, json });
        expect(res.status, `${method} ${path} as ${JSON.stringify(who).slice(0, 60)}`).toBe(status);
      }
      const ok = await call(PLATFORM, anaA, path, { method, json });
      expect(ok.status, `${method} ${path}`).toBeLessThan(300);
    }
    // Bruno belongs to both companies and may call for either.
    expect((await call(PLATFORM, { ...brunoA, company: COMPANY_B }, paths[0]![1])).status).toBe(200);
  });
});

describe('people search', () => {
  it('finds people of other companies by name or e-mail and never treats the text as a pattern', async () => {
    const found = (await (
      await call(PLATFORM, anaA, `/users/search?q=DIE&exclude_institution_id=${COMPANY_A}&limit=15`)
    ).json()) as { id: string; name: string; institution_id: string }[];
    expect(found.map((p) => p.id)).toEqual([DIEGO]);
    expect(found[0]).toMatchObject({ name: 'Diego Mena', institution_id: COMPANY_B });

    const cases: [string, number, number | null][] = [
      ['?q=velmo.test', 200, null], // by e-mail, everyone enabled but Ana herself
      ['?q=d', 200, 0], // too short
      ['?q=%25%25', 200, 0],
      ['?q=__', 200, 0],
      ['?q=diego&limit=0', 400, null],
      ['?q=diego&exclude_institution_id=x', 400, null],
    ];
    for (const [query, status, count] of cases) {
      const res = await call(PLATFORM, anaA, `/users/search${query}`);
      expect(res.status, query).toBe(status);
      if (count !== null) expect(((await res.json()) as unknown[]).length, query).toBe(count);
    }
    const all = (await (await call(PLATFORM, anaA, '/users/search?q=velmo.test')).json()) as { id: string }[];
    expect(all.map((p) => p.id)).not.toContain(ANA);
    expect(all.map((p) => p.id)).toContain(DIEGO);
    expect(all.map((p) => p.id)).not.toContain('5a000000-0000-4000-8000-000000000006'); // Fabio is disabled
  });
});

describe('pushes', () => {
  it('are recorded in order for members, and refused for conversations and tasks the caller has no part in', async () => {
    expect((await control('DELETE', 'pushes')).status).toBe(204);
    const chat = {
      thread_id: DESIGN_GROUP,
      sender_id: ANA,
      sender_name: 'Ana Torres',
      message_preview: 'Hola',
      message_id: randomUUID(),
      message_type: 'text',
    };
    expect((await call(PLATFORM, anaA, '/push/chat', { json: chat })).status).toBe(202);
    const added = {
      thread_id: DESIGN_GROUP,
      project_id: null,
      thread_name: 'Equipo Diseño',
      added_by_name: 'Ana Torres',
      added_user_ids: [BRUNO_A],
    };
    expect((await call(PLATFORM, anaA, '/push/chat-member-added', { json: added })).status).toBe(202);
    const task = {
      task_id: 'b0000000-0000-4000-8000-000000000001',
      task_name: 'Medir la recepción',
      target_user_id: '5a000000-0000-4000-8000-000000000003',
      action_by_name: 'Ana Torres',
      action: 'assigned',
    };
    expect((await call(PLATFORM, anaA, '/push/task', { json: task })).status).toBe(202);

    const refused: [string, unknown, number][] = [
      ['/push/chat', { ...chat, thread_id: thread(6) }, 403], // "Dirección": Carla and Bruno only
      ['/push/chat', { ...chat, thread_id: 'x' }, 400],
      ['/push/chat-member-added', { ...added, added_user_ids: 'all' }, 400],
      ['/push/task', { ...task, task_id: 'b0000000-0000-4000-8000-000000000009' }, 404], // company B
      ['/push/task', { ...task, action: undefined }, 400],
    ];
    for (const [path, json, status] of refused) {
      expect((await call(PLATFORM, anaA, path, { json })).status, path).toBe(status);
    }
    const garbage = await call(PLATFORM, anaA, '/push/chat', {
      body: '{"thread_id":',
      headers: { 'Content-Type': 'application/json' },
    });
    expect(garbage.status).toBe(400);

    const pushes = (await (await control('GET', 'pushes')).json()) as {
      path: string;
      body: unknown;
      user_id: string;
      at: string;
    }[];
    expect(pushes.map((p) => p.path)).toEqual(['/push/chat', '/push/chat-member-added', '/push/task']);
    expect(pushes[0]).toMatchObject({ body: chat, user_id: ANA });
    expect(Date.parse(pushes[2]!.at)).not.toBeNaN();
  });
});

describe('message files', () => {
  it('uploads a file for its placeholder, lists, opens and signs it for members only, and unlinks it', async () => {
    const id = await placeholder(ana, ANA, 'informe final é.txt');
    const bytes = Buffer.from('contenido del informe ✓\n');
    const up = await call(PLATFORM, anaA, `/storage/families/chat_message/${encodeURIComponent(id)}/upload`, {
      body: form(new Blob([bytes], { type: 'text/plain' }), 'informe final é.txt', id),
    });
    expect(up.status).toBe(200);
    const ref = (await up.json()) as Record<string, unknown>;
    expect(ref).toMatchObject({ status: 'completed', bucket: 'chat-attachments', file_size: bytes.length });
    expect(ref.storage_path).toBe(`chat_message/${id}/${String(ref.storage_file_id)}/informe final é.txt`);

    const list = await call(
      PLATFORM,
      brunoA,
      `/storage/families/references?entity_type=chat_message&entity_id=${id}`,
    );
    expect(list.status).toBe(200);
    const { items } = (await list.json()) as { items: Record<string, unknown>[] };
    expect(items.map((i) => [i.id, i.status, i.storage_file_id])).toEqual([
      [ref.id, 'completed', ref.storage_file_id],
    ]);

    const opened = await call(PLATFORM, brunoA, `/storage/families/references/${String(ref.id)}/open`);
    expect(opened.status).toBe(200);
    const openUrl = ((await opened.json()) as { url: string }).url;
    expect(Buffer.from(await (await fetch(openUrl)).arrayBuffer())).toEqual(bytes);

    const signed = await call(PLATFORM, carlaA, '/storage/signed-url', {
      json: { file_id: ref.storage_file_id, expires_in: 3600 },
    });
    expect(signed.status).toBe(200);
    expect(
      Buffer.from(await (await fetch(((await signed.json()) as { url: string }).url)).arrayBuffer()),
    ).toEqual(bytes);
    // The backend's own storage serves the same path too.
    const viaStorage = await ana.storage
      .from(String(ref.bucket))
      .createSignedUrl(String(ref.storage_path), 60);
    expect(viaStorage.error).toBeNull();

    // Diego is in no conversation with this message.
    expect(
      (await call(PLATFORM, diegoB, `/storage/families/references?entity_type=chat_message&entity_id=${id}`))
        .status,
    ).toBe(404);
    expect((await call(PLATFORM, diegoB, `/storage/families/references/${String(ref.id)}/open`)).status).toBe(
      404,
    );
    expect(
      (await call(PLATFORM, diegoB, '/storage/signed-url', { json: { file_id: ref.storage_file_id } }))
        .status,
    ).toBe(404);

    const path = `/storage/families/references/${String(ref.id)}`;
    expect((await call(PLATFORM, brunoA, path, { method: 'DELETE' })).status).toBe(403);
    const trashed = await call(PLATFORM, anaA, path, { method: 'DELETE' });
    expect(trashed.status).toBe(200);
    expect(await trashed.json()).toEqual({ id: ref.id, status: 'trash' });
    expect((await call(PLATFORM, anaA, `${path}/open`)).status).toBe(404);
    expect((await call(PLATFORM, anaA, path, { method: 'DELETE' })).status).toBe(404);
  });

  it('refuses forbidden types, files over 50 MiB, strangers and malformed uploads without storing anything', async () => {
    const id = await placeholder(ana, ANA, 'x');
    const upload = (who: Caller, messageId: string, body: BodyInit, headers?: Record<string, string>) =>
      call(PLATFORM, who, `/storage/families/chat_message/${messageId}/upload`, { body, headers });
    const text = new Blob(['hola'], { type: 'text/plain' });
    const cases: [string, Promise<Response>, number][] = [
      ['zip', upload(anaA, id, form(new Blob(['PK'], { type: 'application/zip' }), 'a.zip')), 415],
      ['no type', upload(anaA, id, form(new Blob(['x']), 'a.bin')), 415],
      ['html', upload(anaA, id, form(new Blob(['<p>'], { type: 'text/html' }), 'a.html')), 415],
      ['unknown message', upload(anaA, randomUUID(), form(text, 'a.txt')), 404],
      ['not a message id', upload(anaA, 'abc', form(text, 'a.txt')), 404],
      ["Carla's message", upload(anaA, CARLA_FILE_MESSAGE, form(text, 'a.txt')), 403],
      ['other upload_id', upload(anaA, id, form(text, 'a.txt', randomUUID())), 400],
      ['no file field', upload(anaA, id, new URLSearchParams({ file: 'x' })), 400],
      [
        'broken form',
        upload(anaA, id, '--zz\r\nContent-Disposition: form-data; name="file"', {
          'Content-Type': 'multipart/form-data; boundary=zz',
        }),
        400,
      ],
    ];
    for (const [name, response, status] of cases) expect((await response).status, name).toBe(status);

    const big = new Blob([new Uint8Array(50 * 1024 * 1024 + 1)], { type: 'application/pdf' });
    expect((await upload(anaA, id, form(big, 'grande.pdf'))).status).toBe(413);
    const exact = new Blob([new Uint8Array(50 * 1024 * 1024)], { type: 'application/pdf' });
    expect((await upload(anaA, id, form(exact, 'justo.pdf'))).status).toBe(200);

    const { items } = (await (
      await call(PLATFORM, anaA, `/storage/families/references?entity_type=chat_message&entity_id=${id}`)
    ).json()) as { items: { file_name: string }[] };
    expect(items.map((i) => i.file_name)).toEqual(['justo.pdf']);
    const badQueries = ['entity_type=task&entity_id=' + id, 'entity_type=chat_message&entity_id=x'];
    for (const q of badQueries) {
      expect((await call(PLATFORM, anaA, `/storage/families/references?${q}`)).status, q).toBe(400);
    }
  });
});

describe('library and Drive files', () => {
  it('lists the company library in cursor pages and Drive files only to their owner', async () => {
    const page = async (who: Caller, query: string) => {
      const res = await call(PLATFORM, who, `/storage/selectable-files?${query}`);
      expect(res.status, query).toBe(200);
      return (await res.json()) as {
        items: { id: string; file_name: string; provider: string }[];
        next_cursor: string | null;
      };
    };
    const first = await page(anaA, 'provider=supabase&limit=2');
    expect(first.items.map((f) => f.file_name)).toEqual(['Catálogo de telas.pdf', 'Logo Lumar.png']);
    expect(first.next_cursor).toBeTruthy();
    const second = await page(
      anaA,
      `provider=supabase&limit=2&cursor=${encodeURIComponent(first.next_cursor!)}`,
    );
    expect(second.items.map((f) => f.file_name)).toEqual(['Presupuesto 2027.csv']);
    expect(second.next_cursor).toBeNull();

    expect((await page(anaA, 'provider=google_drive&limit=50')).items.map((f) => f.id)).toEqual([
      'drive-1A2b3C4d',
      'drive-9Z8y7X6w',
    ]);
    expect((await page(carlaA, 'provider=google_drive&limit=50')).items).toEqual([]);
    expect((await page(diegoB, 'provider=supabase&limit=50')).items.map((f) => f.file_name)).toEqual([
      'Turnos enero.csv',
    ]);
    for (const q of ['provider=dropbox', 'provider=supabase&limit=0', 'provider=supabase&limit=x']) {
      expect((await call(PLATFORM, anaA, `/storage/selectable-files?${q}`)).status, q).toBe(400);
    }
  });

  it('links a library or Drive file to the sender own placeholder once, and refuses what is not theirs', async () => {
    const id = await placeholder(ana, ANA, 'Contrato.pdf');
    const link = (who: Caller, json: unknown) =>
      call(PLATFORM, who, '/storage/families/references', { json });
    const drive = {
      provider: 'google_drive',
      source_file_id: 'drive-1A2b3C4d',
      entity_type: 'chat_message',
      entity_id: id,
    };
    const made = await link(anaA, drive);
    expect(made.status).toBe(201);
    const ref = (await made.json()) as Record<string, unknown>;
    expect(ref).toMatchObject({
      status: 'completed',
      provider: 'google_drive',
      source_file_id: 'drive-1A2b3C4d',
    });
    const again = await link(anaA, drive);
    expect(again.status).toBe(200);
    expect(((await again.json()) as { id: string }).id).toBe(ref.id);
    const opened = await call(PLATFORM, brunoA, `/storage/families/references/${String(ref.id)}/open`);
    expect((await fetch(((await opened.json()) as { url: string }).url)).status).toBe(200);

    const carlaMessage = await placeholder(carla, '5a000000-0000-4000-8000-000000000003', 'c');
    const refused: [Caller, unknown, number][] = [
      // Ana's Drive is not Carla's; a file she sees in a conversation (forwarding) would be.
      [carlaA, { ...drive, source_file_id: 'drive-9Z8y7X6w', entity_id: carlaMessage }, 404],
      [anaA, { ...drive, entity_id: carlaMessage }, 403], // not Ana's message
      [anaA, { ...drive, provider: 'supabase' }, 404], // the file is not of that provider
      [anaA, { ...drive, source_file_id: '5f0e0000-0000-4000-8000-000000000201', provider: 'supabase' }, 404], // B's library
      [anaA, { ...drive, entity_id: randomUUID() }, 404],
      [anaA, { ...drive, entity_type: 'task' }, 400],
      [anaA, { ...drive, provider: 'dropbox' }, 400],
    ];
    for (const [who, json, status] of refused) {
      expect((await link(who, json)).status, JSON.stringify(json)).toBe(status);
    }
    const library = await link(carlaA, {
      provider: 'supabase',
      source_file_id: '5f0e0000-0000-4000-8000-000000000102',
      entity_type: 'chat_message',
      entity_id: carlaMessage,
    });
    expect(library.status).toBe(201);
    expect(await library.json()).toMatchObject({
      storage_file_id: '5f0e0000-0000-4000-8000-000000000102',
      bucket: 'platform-files',
      mime_type: 'image/png',
    });
  });
});

describe('tasks for people without an account', () => {
  it('resolves e-mails to accounts of the same or another company', async () => {
    const resolve = async (email: unknown) =>
      call(PLATFORM, anaA, '/tasks/external/resolve', { json: { email } });
    expect(await (await resolve(' Carla@Velmo.test ')).json()).toMatchObject({
      account: { user_id: '5a000000-0000-4000-8000-000000000003', kind: 'same_company' },
    });
    expect(await (await resolve('diego@velmo.test')).json()).toMatchObject({
      account: { user_id: DIEGO, institution_id: COMPANY_B, kind: 'other_company' },
    });
    const nobody = (await (await resolve('nadie@example.test')).json()) as Record<string, unknown>;
    expect(nobody).not.toHaveProperty('account');
    for (const bad of ['nadie', '', 42]) expect((await resolve(bad)).status).toBe(400);
  });

  it('invites the assignee of the creator own task and refuses bad invitations with 422', async () => {
    const id = randomUUID();
    const { error } = await ana.from('app_tasks').insert({
      id,
      institution_id: COMPANY_A,
      user_id: ANA,
      user_responsability_id: null,
      thread_id: DESIGN_GROUP,
      source_id: DESIGN_GROUP,
      source_type: 'chat',
      name: 'Revisar contrato',
      status: 'pending',
    });
    expect(error).toBeNull();
    const invite = (who: Caller, task: string, json: unknown) =>
      call(PLATFORM, who, `/tasks/${task}/external-assignee`, { json });
    const ok = {
      name: ' Luis Ortega ',
      email: 'Luis.Ortega@example.test',
      reminder_rule: 'none',
      reminder_weekday: null,
    };
    const res = await invite(anaA, id, ok);
    expect(res.status).toBe(200);
    expect(await res.json()).toMatchObject({
      name: 'Luis Ortega',
      email: 'luis.ortega@example.test',
      status: 'invited',
    });

    const refused: [Caller, string, unknown, number][] = [
      [anaA, id, { ...ok, email: 'diego@velmo.test' }, 422], // has an account
      [anaA, id, { ...ok, name: '  ' }, 422],
      [anaA, id, { ...ok, reminder_rule: 'hourly' }, 422],
      [anaA, id, { ...ok, reminder_rule: 'weekly' }, 422],
      [anaA, id, { ...ok, email: 'luis' }, 422],
      [carlaA, id, ok, 403], // sees the task, did not create it
      [diegoB, id, ok, 404],
      [anaA, randomUUID(), ok, 404],
      [anaA, id, [ok], 400],
    ];
    for (const [who, task, json, status] of refused) {
      expect((await invite(who, task, json)).status, JSON.stringify(json)).toBe(status);
    }
  });
});

describe('transcription parts', () => {
  it('lists the parts with who may complete them, and completes only the caller own pending part', async () => {
    const parts = async (who: Caller) => {
      const res = await call(PLATFORM, who, `/transcribe/tasks/${TRANSCRIPTION_TASK}/parts`);
      return {
        status: res.status,
        body: res.status === 200 ? ((await res.json()) as Record<string, unknown>[]) : [],
      };
    };
    const seen = await parts(anaA);
    expect(seen.status).toBe(200);
    expect(seen.body.map((p) => [p.name ?? p.email, p.can_complete, p.completed_at !== null])).toEqual([
      ['Ana Torres', true, false],
      ['Carla Ruiz', false, false],
      ['luis.ortega@example.test', false, true],
    ]);
    expect(seen.body[0]).toMatchObject({
      title: 'Minutos 0 a 30',
      timezone: 'Europe/Madrid',
      due_date: sql(`select due_date from velmo_platform.transcription_parts where id = '${ANA_PART}'`),
    });
    expect((await parts(diegoB)).status).toBe(404);

    const complete = (who: Caller, part: string, json: unknown) =>
      call(PLATFORM, who, `/transcribe/parts/${part}/complete`, { json });
    expect((await complete(anaA, CARLA_PART, { note: 'x' })).status).toBe(403);
    expect((await complete(anaA, ANA_PART, { note: 'x'.repeat(4097) })).status).toBe(422);
    expect((await complete(anaA, ANA_PART, { note: 7 })).status).toBe(400);
    expect((await complete(diegoB, ANA_PART, { note: 'x' })).status).toBe(404);
    const done = await complete(anaA, ANA_PART, { note: 'ñ'.repeat(4096) });
    expect(done.status).toBe(200);
    expect(await done.json()).toMatchObject({ id: ANA_PART, completion_note: 'ñ'.repeat(4096) });
    expect((await complete(anaA, ANA_PART, { note: 'otra vez' })).status).toBe(409);
    expect((await parts(carlaA)).body.map((p) => p.completed_at !== null)).toEqual([true, false, true]);
  });
});
