// The gateway's test-mode control paths: fault rules on any path, recorded pushes, back to the seed.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { ANA, DESIGN_GROUP, collector, signedIn, sql, subscribed } from './realtime-env';
import { control } from './platform-env';
import { accessToken } from './realtime-env';
import { answering, gatewayPropio } from './gateway-propio';
import { anonKey, backendUrl } from './rest-env';

async function addFault(rule: Record<string, unknown>): Promise<number> {
  const res = await control('POST', 'faults', rule);
  expect(res.status).toBe(201);
  return ((await res.json()) as { id: number }).id;
}

const MARTA = '9b000000-0000-4000-8000-000000000001';

let ana: SupabaseClient;
beforeAll(async () => {
  ana = await signedIn('ana@velmo.test');
});
afterEach(async () => {
  await control('DELETE', 'faults');
});
afterAll(async () => {
  await ana?.removeAllChannels();
});

describe('the control paths', () => {
  it('answer only to the service key', async () => {
    const anaToken = await accessToken(ana);
    const callers: [string, Record<string, string>, number][] = [
      ['nobody', {}, 401],
      ['the publishable key', { apikey: anonKey, Authorization: `Bearer ${anonKey}` }, 401],
      ['a signed-in person', { apikey: anonKey, Authorization: `Bearer ${anaToken}` }, 403],
    ];
    for (const [who, headers, status] of callers) {
      for (const [method, path] of [
        ['POST', 'reset'],
        ['POST', 'faults'],
        ['DELETE', 'faults'],
        ['GET', 'pushes'],
        ['DELETE', 'pushes'],
        ['POST', 'whatsapp/inbound'],
      ] as const) {
        const body = method === 'POST' ? JSON.stringify({ path: '/', count: -1, action: 'drop' }) : undefined;
        const res = await fetch(`${backendUrl}/__test/${path}`, { method, headers, body });
        expect(res.status, `${who}: ${method} ${path}`).toBe(status);
      }
    }
    // Nothing of that took effect: the backend still answers.
    expect((await fetch(`${backendUrl}/health`)).status).toBe(200);
  });
});

describe('fault rules', () => {
  it('answer the chosen status for the next N matching requests of any service, then let them through', async () => {
    // 500, not 503: the client library retries reads answered 503 by itself.
    await addFault({ path: '/rest/v1/chat_threads', method: 'GET', count: 2, action: 'status', status: 500 });
    await addFault({ path: '/auth/v1/token', count: 1, action: 'status', status: 429 });

    const post = await fetch(`${backendUrl}/rest/v1/chat_threads`, { method: 'POST' });
    expect(post.status).not.toBe(500); // another method is not hit
    for (let i = 0; i < 2; i++) {
      const { error, status } = await ana.from('chat_threads').select('id').limit(1);
      expect(status).toBe(500);
      expect(error?.message).toBe('injected fault');
    }
    const after = await ana.from('chat_threads').select('id').limit(1);
    expect(after.error).toBeNull();

    const refused = await fetch(`${backendUrl}/auth/v1/token?grant_type=password`, { method: 'POST' });
    expect(refused.status).toBe(429);
    expect(await refused.json()).toEqual({ message: 'injected fault' });
    const second = await signedIn('carla@velmo.test'); // the rule is used up
    await second.auth.signOut({ scope: 'local' });
  });

  it('delay a request and then serve it, or drop the connection without an answer', async () => {
    await addFault({ path: '/health', count: 1, action: 'delay', delay_ms: 600 });
    const started = Date.now();
    const slow = await fetch(`${backendUrl}/health`);
    expect(slow.status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(550);

    await addFault({ path: '/platform', count: 1, action: 'drop' });
    await expect(fetch(`${backendUrl}/platform/users/search`)).rejects.toThrow();
    expect((await fetch(`${backendUrl}/health`)).status).toBe(200);
  });

  it('also refuse the realtime socket upgrade', async () => {
    await addFault({ path: '/realtime/v1/websocket', count: 1, action: 'status', status: 503 });
    const url = `${backendUrl.replace('http', 'ws')}/realtime/v1/websocket?apikey=${anonKey}&vsn=2.0.0`;
    const outcome = (socket: WebSocket) =>
      new Promise<number | 'open'>((resolve, reject) => {
        socket.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
        socket.on('open', () => resolve('open'));
        socket.on('error', reject);
      });
    const refused = new WebSocket(url);
    expect(await outcome(refused)).toBe(503);
    refused.terminate();
    const accepted = new WebSocket(url);
    expect(await outcome(accepted)).toBe('open');
    accepted.close();
  });

  it('stay until cleared when unlimited, and never block the control paths', async () => {
    await addFault({ path: '/', count: -1, action: 'status', status: 500 });
    for (let i = 0; i < 3; i++) expect((await fetch(`${backendUrl}/health`)).status).toBe(500);
    expect((await control('GET', 'pushes')).status).toBe(200);
    expect((await control('DELETE', 'faults')).status).toBe(204);
    expect((await fetch(`${backendUrl}/health`)).status).toBe(200);
  });

  it('refuse malformed rules with 400', async () => {
    const bad: unknown[] = [
      { path: '/rest', count: 1, action: 'explode' },
      { path: 'rest', count: 1, action: 'drop' },
      { path: '/rest', count: 0, action: 'drop' },
      { path: '/rest', count: 1, action: 'status' },
      { path: '/rest', count: 1, action: 'delay', delay_ms: 'soon' },
      { path: '/rest', count: 1, action: 'drop', probability: 3 },
      [],
    ];
    for (const rule of bad) expect((await control('POST', 'faults', rule)).status).toBe(400);
    expect((await control('POST', 'faults', '{not json')).status).toBe(400);
  });
});

describe('reset', () => {
  it('brings the rows back to the seed, keeps tokens and sockets working and tells nobody about the seed rows', async () => {
    // The suites before this one may have left rows of their own: the seed is what a reset gives.
    expect((await control('POST', 'reset')).status).toBe(204);
    const seeded = sql(`select count(*) from chat_messages where thread_id = '${DESIGN_GROUP}'`);
    const seedTitle = sql(`select name from chat_threads where id = '${DESIGN_GROUP}'`);
    const got = collector<{ new: { content?: string } }>();
    const channel = ana
      .channel('reset-watch')
      .on(
        'postgres_changes' as never,
        { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${DESIGN_GROUP}` },
        (p: { new: { content?: string } }) => got.push(p),
      );
    await subscribed(channel);

    const added = await ana
      .from('chat_messages')
      .insert({ thread_id: DESIGN_GROUP, sender_id: ANA, content: 'antes del reinicio' })
      .select()
      .single();
    expect(added.error).toBeNull();
    await got.next((p) => p.new.content === 'antes del reinicio');
    sql(`update chat_threads set name = 'renombrado' where id = '${DESIGN_GROUP}'`);

    expect((await control('POST', 'reset')).status).toBe(204);
    expect(sql(`select count(*) from chat_messages where thread_id = '${DESIGN_GROUP}'`)).toBe(seeded);
    expect(sql(`select name from chat_threads where id = '${DESIGN_GROUP}'`)).toBe(seedTitle);

    // The access token stays valid, the open socket keeps delivering, and a fresh sign-in works.
    const again = await ana
      .from('chat_messages')
      .insert({ thread_id: DESIGN_GROUP, sender_id: ANA, content: 'después del reinicio' })
      .select()
      .single();
    expect(again.error).toBeNull();
    await got.next((p) => p.new.content === 'después del reinicio');
    expect(got.items.map((p) => p.new.content)).toEqual(['antes del reinicio', 'después del reinicio']);
    const fresh = await signedIn('bruno@velmo.test');
    await fresh.auth.signOut({ scope: 'local' });
    expect((await control('POST', 'reset')).status).toBe(204);
  });
});

describe('a gateway without test mode', () => {
  it('has no control paths: the service key reaches neither the reset nor the WhatsApp inbound path', async () => {
    const storage = mkdtempSync(path.join(tmpdir(), 'vquira-sin-prueba-'));
    const gateway = await gatewayPropio(storage);
    try {
      const { base } = gateway;
      await answering(gateway);
      const key = process.env.VQUIRA_SERVICE_KEY ?? '';
      const headers = { apikey: key, Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' };
      const inbound = await fetch(`${base}/__test/whatsapp/inbound`, {
        method: 'POST',
        headers,
        body: JSON.stringify({ thread_id: DESIGN_GROUP, person_id: MARTA, content: 'x' }),
      });
      const reset = await fetch(`${base}/__test/reset`, { method: 'POST', headers });
      expect([inbound.status, reset.status]).toEqual([404, 404]);
      // The same gateway does answer: the assistant's own WhatsApp paths are there.
      expect((await fetch(`${base}/assistant/chat/whatsapp/groups?thread_id=${DESIGN_GROUP}`)).status).toBe(
        401,
      );
    } finally {
      gateway.proc.kill();
      rmSync(storage, { recursive: true, force: true });
    }
    expect(
      sql(`select count(*) from chat_messages where thread_id = '${DESIGN_GROUP}' and content = 'x'`),
    ).toBe('0');
  });
});
