// Signed and public object addresses through the real client library.
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { control } from './platform-env';
import { ANA, DESIGN_GROUP, anonKey, backendUrl, newClient, signedIn } from './rest-env';

let ana: SupabaseClient;
beforeAll(async () => {
  ana = await signedIn('ana@velmo.test');
});
afterAll(async () => {
  await ana?.auth.signOut({ scope: 'local' });
  await control('POST', 'reset');
});

describe('signed addresses', () => {
  it('signs an uploaded object whose name needs escaping and serves its bytes, also as a download', async () => {
    // Attachments live under the message they belong to; only its sender stores them.
    const message = randomUUID();
    const sent = await ana
      .from('chat_messages')
      .insert({ id: message, thread_id: DESIGN_GROUP, sender_id: ANA, content: '📎' });
    expect(sent.error).toBeNull();
    const path = `chat_message/${message}/informe final é.txt`;
    const bytes = Buffer.from('contenido de prueba ✓\n');
    const up = await ana.storage.from('chat-attachments').upload(path, bytes, { contentType: 'text/plain' });
    expect(up.error).toBeNull();
    const signed = await ana.storage.from('chat-attachments').createSignedUrl(path, 3600);
    expect(signed.error).toBeNull();
    const res = await fetch(signed.data!.signedUrl);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toContain('text/plain');
    expect(Buffer.from(await res.arrayBuffer())).toEqual(bytes);

    const download = await ana.storage
      .from('chat-attachments')
      .createSignedUrl(path, 60, { download: 'copia.txt' });
    const dres = await fetch(download.data!.signedUrl);
    expect(dres.headers.get('content-disposition')).toBe("attachment; filename*=UTF-8''copia.txt");

    const twice = await ana.storage.from('chat-attachments').upload(path, bytes);
    expect(twice.error).toMatchObject({ statusCode: '409' });
  });

  it('signs the demo attachment and refuses a token used for another object or altered', async () => {
    const path = 'chat_message/e0000000-0000-4000-8000-000000000004/paleta.png';
    const signed = await ana.storage.from('chat-attachments').createSignedUrl(path, 60);
    expect(signed.error).toBeNull();
    const url = new URL(signed.data!.signedUrl);
    expect((await fetch(url)).headers.get('content-type')).toBe('image/png');
    const token = url.searchParams.get('token')!;
    const other = `${backendUrl}/storage/v1/object/sign/avatars/demo/ana.png?token=${token}`;
    expect((await fetch(other)).status).toBe(400);
    const altered = `${url.origin}${url.pathname}?token=${token.slice(0, -2)}xx`;
    expect((await fetch(altered)).status).toBe(400);
  });

  it('refuses signing for anonymous callers and for missing objects', async () => {
    const anonymous = await newClient()
      .storage.from('chat-attachments')
      .createSignedUrl('chat_message/x.png', 60);
    expect(anonymous.error).not.toBeNull();
    const missing = await ana.storage.from('chat-attachments').createSignedUrl('no/such/object.png', 60);
    expect(missing.error).toMatchObject({ statusCode: '404' });
  });
});

describe('public addresses', () => {
  it('serves objects of public buckets only', async () => {
    const url = ana.storage.from('avatars').getPublicUrl('demo/ana.png').data.publicUrl;
    const res = await fetch(url);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('image/png');
    const hidden = ana.storage
      .from('chat-attachments')
      .getPublicUrl('chat_message/e0000000-0000-4000-8000-000000000004/paleta.png');
    expect((await fetch(hidden.data.publicUrl)).status).toBe(404);
  });

  it.each([
    '/storage/v1/object/public/avatars/../chat-attachments/x',
    '/storage/v1/object/public/avatars/%2E%2E/%2E%2E/etc/passwd',
    '/storage/v1/object/public/avatars/demo%2F..%2F..%2Fx',
    '/storage/v1/object/public/avatars/.public',
    '/storage/v1/object/public/..%2F..%2Fetc/passwd',
  ])('never leaves the bucket folder: %s', async (path) => {
    const res = await fetch(`${backendUrl}${path}`, { headers: { apikey: anonKey } });
    // Fetch itself folds some of these ("%2E%2E") into other paths; none may reach a file.
    expect(res.status).toBeGreaterThanOrEqual(400);
    expect(res.status).toBeLessThan(500);
  });
});
