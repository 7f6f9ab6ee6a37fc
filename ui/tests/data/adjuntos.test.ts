// Files in conversations against the local backend: the upload round trip, refusals before any request,
// cut and failed uploads, retries, discards, the reconcile on opening and library and Drive files.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  chatAs,
  clearFaults,
  freshGroup,
  injectFault,
  recordCalls,
  recordingShell,
  testControl,
  until,
} from './chat';
import { USER, sql } from './fixtures';
import { usarFormulariosDeNode } from './formulariosNodo';

usarFormulariosDeNode();
beforeEach(() => localStorage.clear());
afterEach(async () => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  await clearFaults();
});
afterAll(async () => {
  await testControl('POST', 'reset');
});

async function filesAs(email: string, otherDevice = false) {
  const chat = await chatAs(email, otherDevice);
  return { ...chat, adjuntos: await import('../../data/adjuntos') };
}
type Files = Awaited<ReturnType<typeof filesAs>>;

const pdf = (name = 'informe.pdf', body = '%PDF-1.4 informe') =>
  new File([body], name, { type: 'application/pdf' });

const row = (id: string) =>
  JSON.parse(
    sql(
      `select row_to_json(m) from (select content, message_type, metadata from chat_messages where id = '${id}') m`,
    ) || 'null',
  ) as { content: string; message_type: string; metadata: Record<string, unknown> } | null;

const lastMessage = (thread: string) =>
  JSON.parse(
    sql(`select coalesce(to_json(last_message)::text, 'null') from chat_threads where id = '${thread}'`),
  ) as string | null;

const countIn = (thread: string) =>
  Number(sql(`select count(*) from chat_messages where thread_id = '${thread}'`));

/** A placeholder written behind the page's back, `minutes` old. */
function arrangePlaceholder(
  thread: string,
  sender: string,
  minutes: number,
  extra: Record<string, unknown> = {},
) {
  const id = crypto.randomUUID();
  const meta = JSON.stringify({
    uploading: true,
    file_name: 'x.pdf',
    mime_type: 'application/pdf',
    ...extra,
  });
  sql(
    `insert into chat_messages (id, thread_id, sender_id, sender_name, content, metadata, created_at)
     values ('${id}', '${thread}', '${sender}', 'Seed', '📎 [x.pdf](#)', '${meta}'::jsonb,
             now() - interval '${minutes} minutes')`,
  );
  return id;
}

/** The file reaches the platform for a placeholder, but the page never writes the completion. */
async function uploadBehindThePage(layer: Files, id: string, body: string) {
  const { PLATFORM_BASE } = await import('../../data/settings');
  const form = new FormData();
  form.append('file', new File([body], 'x.pdf', { type: 'application/pdf' }), 'x.pdf');
  form.append('upload_id', id);
  const up = await layer.client.platformFetch(`${PLATFORM_BASE}/storage/families/chat_message/${id}/upload`, {
    method: 'POST',
    body: form,
  });
  expect(up.status).toBe(200);
}

async function fetchText(url: string) {
  const r = await fetch(url);
  return { status: r.status, text: await r.text() };
}

describe('uploads', () => {
  it('writes a placeholder, uploads and completes it; the other member opens the file', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const sent = await ana.adjuntos.uploadAttachment(ana.profile, { id: thread }, pdf());
    expect(sent.content).toBe('📎 [informe.pdf](#)');
    expect(sent.message_type).toBe('text');
    const m = sent.metadata!;
    expect(m).toMatchObject({
      uploading: false,
      provider: 'supabase',
      file_name: 'informe.pdf',
      mime_type: 'application/pdf',
      file_size: 16,
      uploaded_by: USER.ana,
      institution_id: ana.profile.institutionId,
      storage_bucket: m.attachment_bucket,
      storage_path: m.attachment_storage_path,
    });
    expect(typeof m.reference_id).toBe('string');
    expect(typeof m.storage_file_id).toBe('string');
    expect(row(sent.id)?.metadata.uploading).toBe(false);
    // The summary is written without waiting for it.
    expect(
      await until(
        () => lastMessage(thread),
        (v) => v !== null,
      ),
    ).toBe('📎 [informe.pdf](#)');
    expect(ana.adjuntos.uploadsInFlight().size).toBe(0);

    const carla = await filesAs('carla@velmo.test', true);
    const url = await carla.adjuntos.attachmentUrl(sent);
    expect(await fetchText(url)).toEqual({ status: 200, text: '%PDF-1.4 informe' });
    // Without the ids of the upload, the reference is listed and opened.
    const bare = { ...sent, metadata: { file_name: 'informe.pdf' } };
    expect((await fetchText(await carla.adjuntos.attachmentUrl(bare))).text).toBe('%PDF-1.4 informe');
  });

  it('refuses unaccepted types, empty files and files over 50 MiB before any request', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const cases: [File, string][] = [
      [new File(['PK'], 'a.zip', { type: 'application/zip' }), 'file-type-unsupported'],
      [new File(['x'], 'sin-tipo', { type: '' }), 'file-type-unsupported'],
      [new File([], 'vacio.pdf', { type: 'application/pdf' }), 'file-empty'],
      [new File([new Uint8Array(52_428_801)], 'grande.pdf', { type: 'application/pdf' }), 'file-too-big'],
    ];
    const calls = recordCalls();
    for (const [file, code] of cases) {
      await expect(ana.adjuntos.uploadAttachment(ana.profile, { id: thread }, file)).rejects.toThrow(code);
    }
    calls.restore();
    expect(calls.seen).toEqual([]);
    expect(countIn(thread)).toBe(0);
    expect(ana.adjuntos.isAcceptedType('IMAGE/PNG')).toBe(true);
  });

  it('keeps awkward names as chosen, as plain text, and stores the bytes whole', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const names = [
      '../../etc/passwd.txt',
      'a\\b\\c.txt',
      'comillas "dobles" y \'simples\'.txt',
      'derecha \u202Etxt.exe',
      `${'n'.repeat(496)}.txt`,
      '<img src=x onerror=alert(1)>.txt',
    ];
    for (const name of names) {
      const sent = await ana.adjuntos.uploadAttachment(
        ana.profile,
        { id: thread },
        new File([`bytes of ${name}`], name, { type: 'text/plain' }),
      );
      expect(sent.metadata?.file_name).toBe(name);
      expect(sent.content).toBe(`📎 [${name}](#)`);
      // The platform's own path never climbs out of the message's folder.
      expect(sent.metadata?.storage_path).toMatch(new RegExp(`^chat_message/${sent.id}/[^/]+/[^/]+$`));
      expect((await fetchText(await ana.adjuntos.attachmentUrl(sent))).text).toBe(`bytes of ${name}`);
    }
  });

  it('a picture that does not decode is sent as chosen, without dimensions', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const liar = new File(['not a png at all'], 'foto.png', { type: 'image/png' });
    const sent = await ana.adjuntos.uploadAttachment(ana.profile, { id: thread }, liar);
    expect(sent).toMatchObject({ message_type: 'image', content: '' });
    expect(sent.metadata).not.toHaveProperty('attachment_width');
    expect(
      await until(
        () => lastMessage(thread),
        (v) => v !== null,
      ),
    ).toBe('');
  });
});

describe('failed uploads', () => {
  it('a refused upload leaves nothing behind while the placeholder can be removed', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    await injectFault({
      path: '/platform/storage/families/chat_message/',
      count: 1,
      action: 'status',
      status: 500,
    });
    const error = await ana.adjuntos
      .uploadAttachment(ana.profile, { id: thread }, pdf())
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(ana.adjuntos.AttachmentError);
    expect((error as Error).message).toBe('upload');
    expect(countIn(thread)).toBe(0);
    expect(ana.adjuntos.readFailedUploads()).toEqual([]);
  });

  it('a placeholder that cannot be removed is marked failed; retry after a restart cannot, with the file it can', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    await injectFault({
      path: '/platform/storage/families/chat_message/',
      count: 1,
      action: 'status',
      status: 500,
    });
    await injectFault({
      path: '/rest/v1/chat_messages',
      method: 'DELETE',
      count: 1,
      action: 'status',
      status: 503,
    });
    const file = pdf('contrato.pdf');
    const error = await ana.adjuntos
      .uploadAttachment(ana.profile, { id: thread }, file)
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ana.adjuntos.AttachmentError);
    const placeholder = (error as InstanceType<typeof ana.adjuntos.AttachmentError>).mensaje;
    expect(row(placeholder.id)?.metadata.uploading).toBe(true);
    expect(ana.adjuntos.readFailedUploads()).toEqual([placeholder.id]);
    expect(ana.adjuntos.isFailedUpload(placeholder, USER.ana, ana.adjuntos.readFailedUploads())).toBe(true);
    // Another member's view never counts it as theirs to retry.
    expect(ana.adjuntos.isFailedUpload(placeholder, USER.carla, [placeholder.id])).toBe(false);

    await expect(ana.adjuntos.retryAttachment(ana.profile, { id: thread }, placeholder)).rejects.toThrow(
      'sin-origen',
    );
    const done = await ana.adjuntos.retryAttachment(ana.profile, { id: thread }, placeholder, file);
    expect(done.id).toBe(placeholder.id);
    expect(done.metadata).toMatchObject({ uploading: false, file_name: 'contrato.pdf' });
    expect(countIn(thread)).toBe(1);
    expect(ana.adjuntos.readFailedUploads()).toEqual([]);
    // A second retry of what is already complete uploads nothing.
    const calls = recordCalls();
    expect((await ana.adjuntos.retryAttachment(ana.profile, { id: thread }, placeholder, file)).id).toBe(
      done.id,
    );
    calls.restore();
    expect(calls.seen.filter((c) => c.url.endsWith('/upload'))).toEqual([]);
  });

  it('discard deletes an own placeholder, returns a completed row, and never deletes somebody else’s', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const own = arrangePlaceholder(thread, USER.ana, 1);
    ana.adjuntos.addFailedUpload(own);
    const ownRow = { id: own, sender_id: USER.ana, metadata: { uploading: true } } as never;
    expect(await ana.adjuntos.discardAttachment(ana.profile, ownRow)).toBeNull();
    expect(row(own)).toBeNull();
    expect(ana.adjuntos.readFailedUploads()).toEqual([]);

    const sent = await ana.adjuntos.uploadAttachment(ana.profile, { id: thread }, pdf());
    expect((await ana.adjuntos.discardAttachment(ana.profile, sent))?.id).toBe(sent.id);

    const carlas = arrangePlaceholder(thread, USER.carla, 1);
    const carlaRow = { id: carlas, sender_id: USER.carla, metadata: { uploading: true } } as never;
    await expect(ana.adjuntos.discardAttachment(ana.profile, carlaRow)).rejects.toThrow('no-borrado');
    expect(row(carlas)?.metadata.uploading).toBe(true);
  });

  it('keeps only the 200 most recent failed ids', async () => {
    const { adjuntos } = await filesAs('ana@velmo.test');
    for (let i = 0; i < 205; i++) adjuntos.addFailedUpload(`id-${i}`);
    adjuntos.addFailedUpload('id-10'); // moves to the end, not twice
    const kept = adjuntos.readFailedUploads();
    expect(kept).toHaveLength(200);
    expect(kept[0]).toBe('id-5');
    expect(kept.at(-1)).toBe('id-10');
    expect(kept.filter((k) => k === 'id-10')).toHaveLength(1);
    localStorage.setItem(adjuntos.FAILED_UPLOADS_KEY, '{not json');
    expect(adjuntos.readFailedUploads()).toEqual([]);
  });
});

describe('opening a conversation', () => {
  it('completes a cut upload the platform finished, removes own stale placeholders and leaves others', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const cut = arrangePlaceholder(thread, USER.ana, 2);
    await uploadBehindThePage(ana, cut, 'cortado');
    const ownStale = arrangePlaceholder(thread, USER.ana, 31);
    const ownFresh = arrangePlaceholder(thread, USER.ana, 5);
    const carlasStale = arrangePlaceholder(thread, USER.carla, 45);

    const { shell, state } = recordingShell(ana);
    const calls = recordCalls();
    shell.serie.abrir(thread);
    await ana.conversation.openConversation(shell, { id: thread }, false);
    calls.restore();
    expect(calls.seen.filter((c) => c.url.endsWith('/upload'))).toEqual([]);

    const shown = new Map(state.messages.map((m) => [m.id, m]));
    expect(shown.get(cut)?.metadata).toMatchObject({ uploading: false, provider: 'supabase' });
    expect(row(cut)?.metadata).toMatchObject({ uploading: false, file_size: 7 });
    expect(shown.has(ownStale)).toBe(false);
    expect(row(ownStale)).toBeNull();
    expect(shown.get(ownFresh)?.metadata?.uploading).toBe(true);
    expect(row(carlasStale)?.metadata.uploading).toBe(true);
    expect(shown.get(carlasStale)?.metadata?.uploading).toBe(true);
  });

  it('a viewer sees another member’s finished upload completed without writing it', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const id = arrangePlaceholder(thread, USER.ana, 40);
    await uploadBehindThePage(ana, id, 'hecho');
    const carla = await filesAs('carla@velmo.test', true);
    const { shell, state } = recordingShell(carla);
    shell.serie.abrir(thread);
    await carla.conversation.openConversation(shell, { id: thread }, false);
    expect(state.messages.find((m) => m.id === id)?.metadata?.uploading).toBe(false);
    expect(row(id)?.metadata.uploading).toBe(true);
  });
});

describe('library and Drive files', () => {
  it('lists both sources page by page and names the source that failed', async () => {
    const ana = await filesAs('ana@velmo.test');
    const all = await ana.adjuntos.listSelectableFiles();
    expect(all.fallas).toEqual([]);
    expect(all.archivos.map((f) => f.file_name).sort()).toEqual(
      [
        'Catálogo de telas.pdf',
        'Contrato.pdf',
        'Fotos recepción.png',
        'Logo Lumar.png',
        'Presupuesto 2027.csv',
      ].sort(),
    );
    expect(all.archivos.every((f) => f.source_file_id === f.id)).toBe(true);

    await injectFault({
      path: '/platform/storage/selectable-files',
      count: 1,
      action: 'status',
      status: 502,
    });
    const partial = await ana.adjuntos.listSelectableFiles();
    expect(partial.fallas).toEqual(['supabase']);
    expect(partial.archivos.map((f) => f.provider)).toEqual(['google_drive', 'google_drive']);
  });

  it('attaches a library picture and a Drive file by reference; a failed Drive link is re-linked by retry', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const { archivos } = await ana.adjuntos.listSelectableFiles();
    const logo = archivos.find((f) => f.file_name === 'Logo Lumar.png')!;
    const contrato = archivos.find((f) => f.file_name === 'Contrato.pdf')!;

    const image = await ana.adjuntos.attachSelectableFile(ana.profile, { id: thread }, logo);
    expect(image).toMatchObject({ message_type: 'image', content: '' });
    expect(image.metadata).toMatchObject({ uploading: false, provider: 'supabase', source_file_id: logo.id });
    const carla = await filesAs('carla@velmo.test', true);
    expect((await fetch(await carla.adjuntos.attachmentUrl(image))).status).toBe(200);

    await injectFault({
      path: '/platform/storage/families/references',
      method: 'POST',
      count: 1,
      action: 'status',
      status: 500,
    });
    await injectFault({
      path: '/rest/v1/chat_messages',
      method: 'DELETE',
      count: 1,
      action: 'status',
      status: 503,
    });
    const failed = await ana.adjuntos
      .attachSelectableFile(ana.profile, { id: thread }, contrato)
      .catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(ana.adjuntos.AttachmentError);
    const placeholder = (failed as InstanceType<typeof ana.adjuntos.AttachmentError>).mensaje;
    expect(placeholder).toMatchObject({ content: '📎 [Contrato.pdf](#)', message_type: 'text' });

    const relinked = await ana.adjuntos.retryAttachment(ana.profile, { id: thread }, placeholder);
    expect(relinked.metadata).toMatchObject({
      uploading: false,
      provider: 'google_drive',
      source_file_id: contrato.id,
    });
    expect(typeof relinked.metadata?.reference_id).toBe('string');
    expect(ana.adjuntos.readFailedUploads()).toEqual([]);
  });

  it('another company’s library file cannot be attached', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await filesAs('ana@velmo.test');
    const foreign = {
      id: '5f0e0000-0000-4000-8000-000000000201',
      source_file_id: '5f0e0000-0000-4000-8000-000000000201',
      file_name: 'Turnos enero.csv',
      mime_type: 'text/csv',
      provider: 'supabase' as const,
      file_size: 46,
    };
    await expect(ana.adjuntos.attachSelectableFile(ana.profile, { id: thread }, foreign)).rejects.toThrow(
      'link',
    );
    expect(countIn(thread)).toBe(0);
  });
});
