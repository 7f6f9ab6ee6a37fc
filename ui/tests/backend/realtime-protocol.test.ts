// The realtime socket frame by frame, with a bare WebSocket: the exact replies the client library
// relies on, and bad input that must end only the offending connection.
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';
import { afterEach, describe, expect, it } from 'vitest';
import { accessToken, anonKey, backendUrl, signedIn } from './realtime-env';

const socketUrl = (key = anonKey) =>
  `${backendUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(key)}&vsn=2.0.0`;

type Frame = string | Buffer;

interface Peer {
  ws: WebSocket;
  frames: Frame[];
  next(predicate: (f: Frame) => boolean, ms?: number): Promise<Frame>;
  reply(ref: string): Promise<unknown[]>;
  closed: Promise<number>;
}

const open: WebSocket[] = [];
afterEach(() => {
  for (const ws of open.splice(0)) ws.terminate();
});

async function connect(key = anonKey): Promise<Peer> {
  const ws = new WebSocket(socketUrl(key));
  open.push(ws);
  const frames: Frame[] = [];
  const waiters: { predicate: (f: Frame) => boolean; resolve: (f: Frame) => void }[] = [];
  ws.on('message', (data: Buffer, isBinary: boolean) => {
    const frame = isBinary ? data : data.toString('utf8');
    frames.push(frame);
    for (const w of [...waiters]) {
      if (w.predicate(frame)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(frame);
      }
    }
  });
  const closed = new Promise<number>((resolve) => ws.on('close', (code) => resolve(code)));
  await new Promise<void>((resolve, reject) => {
    ws.once('open', () => resolve());
    ws.once('error', reject);
  });
  const next = (predicate: (f: Frame) => boolean, ms = 5000) =>
    new Promise<Frame>((resolve, reject) => {
      const found = frames.find(predicate);
      if (found) return resolve(found);
      const timer = setTimeout(() => reject(new Error('no such frame arrived')), ms);
      waiters.push({ predicate, resolve: (f) => (clearTimeout(timer), resolve(f)) });
    });
  const reply = async (ref: string) =>
    JSON.parse(
      (await next(
        (f) => typeof f === 'string' && JSON.parse(f)[1] === ref && JSON.parse(f)[3] === 'phx_reply',
      )) as string,
    ) as unknown[];
  return { ws, frames, next, reply, closed };
}

function userBroadcastPush(
  joinRef: string,
  ref: string,
  topic: string,
  event: string,
  payload: unknown,
): Buffer {
  const body = Buffer.from(JSON.stringify(payload));
  const header = Buffer.from([3, joinRef.length, ref.length, topic.length, event.length, 0, 1]);
  return Buffer.concat([header, Buffer.from(joinRef + ref + topic + event, 'latin1'), body]);
}

function signToken(claims: Record<string, unknown>): string {
  const secret = readFileSync(process.env.VQUIRA_JWT_SECRET_FILE!, 'utf8').replace(/\n$/, '');
  const part = (o: unknown) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const unsigned = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
  return `${unsigned}.${createHmac('sha256', secret).update(unsigned).digest('base64url')}`;
}

async function join(peer: Peer, ref: string, topic: string, config: unknown, token?: string) {
  peer.ws.send(
    JSON.stringify([ref, ref, topic, 'phx_join', { config, ...(token ? { access_token: token } : {}) }]),
  );
  return peer.reply(ref);
}

describe('realtime socket', () => {
  it('answers heartbeats, joins with the bindings echoed in order, and leaves', async () => {
    const peer = await connect();
    peer.ws.send(JSON.stringify([null, '1', 'phoenix', 'heartbeat', {}]));
    expect(await peer.reply('1')).toEqual([
      null,
      '1',
      'phoenix',
      'phx_reply',
      { status: 'ok', response: {} },
    ]);

    const token = await accessToken(await signedIn('ana@velmo.test'));
    const bindings = [
      { event: '*', schema: 'public', table: 'chat_messages', filter: 'thread_id=eq.x' },
      { event: 'INSERT', schema: 'public', table: 'chat_threads' },
    ];
    const config = {
      broadcast: { ack: true },
      presence: { key: '', enabled: false },
      postgres_changes: bindings,
      private: false,
    };
    const [, , , , payload] = await join(peer, '2', 'realtime:room:1', config, token);
    const { status, response } = payload as {
      status: string;
      response: { postgres_changes: { id: number }[] };
    };
    expect(status).toBe('ok');
    expect(response.postgres_changes).toEqual(
      bindings.map((b) => ({ ...b, id: expect.any(Number) as number })),
    );
    expect(response.postgres_changes.every((b) => Number.isInteger(b.id))).toBe(true);
    expect(new Set(response.postgres_changes.map((b) => b.id)).size).toBe(2);
    const system = JSON.parse(
      (await peer.next((f) => typeof f === 'string' && f.includes('"system"'))) as string,
    );
    expect(system).toEqual([
      '2',
      null,
      'realtime:room:1',
      'system',
      { channel: 'room:1', extension: 'postgres_changes', message: 'Subscribed to PostgreSQL', status: 'ok' },
    ]);
    peer.ws.send(JSON.stringify(['2', '3', 'realtime:room:1', 'phx_leave', {}]));
    expect((await peer.reply('3'))[4]).toEqual({ status: 'ok', response: {} });
    peer.ws.send(JSON.stringify(['2', '4', 'realtime:room:1', 'access_token', { access_token: token }]));
    expect((await peer.reply('4'))[4]).toEqual({ status: 'error', response: { reason: 'unmatched topic' } });
  });

  it('refuses unknown topics, bad configurations and bad or expired tokens with a reason', async () => {
    const peer = await connect();
    const now = Math.floor(Date.now() / 1000);
    const expired = signToken({
      sub: 'a0000000-0000-4000-8000-000000000001',
      role: 'authenticated',
      exp: now - 60,
    });
    const cases: [string, unknown, string | undefined, RegExp][] = [
      ['elsewhere', {}, undefined, /unknown topic/],
      ['realtime:x', { postgres_changes: [{ event: 'TRUNCATE', table: 't' }] }, undefined, /event/],
      [
        'realtime:x',
        { postgres_changes: [{ event: '*', table: 't', filter: 'id=like.1' }] },
        undefined,
        /filter/,
      ],
      ['realtime:x', {}, expired, /expired/i],
      ['realtime:x', {}, 'not.a.token', /JWT/],
    ];
    let ref = 10;
    for (const [topic, config, token, reason] of cases) {
      const [, , , , payload] = await join(peer, String(++ref), topic, config, token);
      expect(payload).toMatchObject({ status: 'error' });
      expect((payload as { response: { reason: string } }).response.reason).toMatch(reason);
    }
  });

  it('refuses a connection without a valid project key', async () => {
    const ws = new WebSocket(socketUrl('wrong-key'));
    ws.on('error', () => {}); // the refusal itself
    const status = await new Promise<number>((resolve) =>
      ws.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0)),
    );
    expect(status).toBe(401);
  });

  it('relays binary broadcast pushes as binary broadcast frames', async () => {
    const [a, b] = await Promise.all([connect(), connect()]);
    await join(a, '1', 'realtime:room:bin', { broadcast: { ack: true } });
    await join(b, '1', 'realtime:room:bin', {});
    a.ws.send(userBroadcastPush('1', '2', 'realtime:room:bin', 'typing', { user: 'me' }));
    expect((await a.reply('2'))[4]).toEqual({ status: 'ok', response: {} }); // ack
    const frame = (await b.next((f) => Buffer.isBuffer(f))) as Buffer;
    const topic = 'realtime:room:bin';
    expect(frame).toEqual(
      Buffer.concat([
        Buffer.from([4, topic.length, 6, 0, 1]),
        Buffer.from(topic + 'typing'),
        Buffer.from('{"user":"me"}'),
      ]),
    );
    expect(a.frames.some((f) => Buffer.isBuffer(f))).toBe(false); // no self without "self"
  });

  it('ends only the connection that sends a malformed or oversized frame', async () => {
    const [bystander, sender] = await Promise.all([connect(), connect()]);
    await join(bystander, '1', 'realtime:room:bad', {});
    await join(sender, '1', 'realtime:room:bad', {});
    // An oversized frame is refused with 1009; the rest of it may still be on the wire when the server
    // closes, so the client can see the reset (1006) before the close frame.
    for (const [bad, codes] of [
      ['{not json', [1007]],
      [Buffer.from([3, 9, 9, 9, 9, 0, 1, 65]), [1007]],
      ['x'.repeat(2 * 1024 * 1024), [1009, 1006]],
    ] as const) {
      const offender = await connect();
      await join(offender, '1', 'realtime:room:bad', {});
      offender.ws.send(bad);
      expect(codes).toContain(await offender.closed);
    }
    sender.ws.send(userBroadcastPush('1', '2', 'realtime:room:bad', 'still', { ok: true }));
    const frame = (await bystander.next((f) => Buffer.isBuffer(f))) as Buffer;
    expect(frame.subarray(frame.length - 11).toString()).toBe('{"ok":true}');
  });
});
