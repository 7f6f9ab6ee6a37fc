// The gateway under attack from outside: documents that would take a worker's stack, bodies that would
// fill its memory before anyone is asked who sends them, queries that would hold the shared
// connections, descriptors held open, subscriptions multiplied. Each row attacks, then the gateway must
// still be up and answering: /health and a sign-in. Nothing here measures time (see make bench).
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import {
  ANA,
  COMPANY_A,
  DESIGN_GROUP,
  accessToken,
  anonKey,
  backendUrl,
  newClient,
  signedIn,
} from './rest-env';

const publishableKey = process.env.VQUIRA_PUBLISHABLE_KEY ?? '';
const dbUrl = process.env.VQUIRA_DB_URL ?? '';
const stateDir = process.env.VQUIRA_BACKEND_STATE ?? path.dirname(process.env.VQUIRA_STORAGE_DIR ?? '');
const { hostname, port } = new URL(backendUrl);

// 60,000 levels in 120 kB: small enough for every body limit, deep enough for any recursive walk.
const DEEP = '['.repeat(60000) + ']'.repeat(60000);

let ana: SupabaseClient;
let token: string;
beforeAll(async () => {
  ana = await signedIn('ana@velmo.test', COMPANY_A);
  token = await accessToken(ana);
});
afterAll(async () => {
  await ana?.auth.signOut({ scope: 'local' });
});

// The gateway still serves: its health answer and a fresh sign-in.
async function expectAlive(): Promise<void> {
  const health = await fetch(`${backendUrl}/health`, { signal: AbortSignal.timeout(15000) });
  expect(health.status).toBe(200);
  const client = newClient();
  const { error } = await client.auth.signInWithPassword({
    email: 'bruno@velmo.test',
    password: 'velmo-demo-2026',
  });
  expect(error).toBeNull();
  await client.auth.signOut({ scope: 'local' });
}

// Sends the request head only (the body it announces never comes) and returns the status line's code,
// or null when the gateway said nothing before closing or within `ms`.
function headOnly(head: string, ms = 15000): Promise<number | null> {
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), hostname);
    let answer = '';
    const done = (code: number | null) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(code);
    };
    const timer = setTimeout(() => done(null), ms);
    socket.on('connect', () => socket.write(head));
    socket.on('data', (chunk) => {
      answer += chunk.toString('latin1');
      const match = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      if (match) done(Number(match[1]));
    });
    socket.on('error', () => done(null));
    socket.on('close', () => done(null));
  });
}

const upload = (headers: string) =>
  `POST /platform/storage/families/chat_message/${DESIGN_GROUP}/upload HTTP/1.1\r\nHost: ${hostname}\r\n` +
  `Content-Type: multipart/form-data; boundary=x\r\nContent-Length: ${50 * 1024 * 1024}\r\n${headers}\r\n`;

/** Joins a realtime topic on a bare socket, with an access token or none, and gives the reply's status. */
async function joinStatus(topic: string, accessTokenOrNull: string | null): Promise<string> {
  const ws = new WebSocket(
    `${backendUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(anonKey)}&vsn=2.0.0`,
  );
  try {
    await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
    const reply = new Promise<string>((resolve) =>
      ws.on('message', (data: Buffer) => {
        const [, ref, , event, payload] = JSON.parse(data.toString('utf8')) as [
          string,
          string,
          string,
          string,
          { status: string },
        ];
        if (event === 'phx_reply' && ref === '1') resolve(payload.status);
      }),
    );
    const join = accessTokenOrNull ? { config: {}, access_token: accessTokenOrNull } : { config: {} };
    ws.send(JSON.stringify(['1', '1', topic, 'phx_join', join]));
    return await reply;
  } finally {
    ws.terminate();
  }
}

describe('documents nested 60,000 levels deep', () => {
  it.each([
    [
      'a realtime broadcast over HTTP',
      () =>
        fetch(`${backendUrl}/realtime/v1/api/broadcast`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', apikey: publishableKey || anonKey },
          body: `{"messages":[{"topic":"sala","event":"e","payload":${DEEP}}]}`,
        }),
    ],
    [
      'a realtime broadcast over HTTP to one topic',
      () =>
        fetch(`${backendUrl}/realtime/v1/api/broadcast/sala/events/e`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', apikey: anonKey },
          body: DEEP,
        }),
    ],
    [
      'a message whose metadata is that deep',
      () =>
        fetch(`${backendUrl}/rest/v1/chat_messages`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', apikey: anonKey, authorization: `Bearer ${token}` },
          body: `{"thread_id":"${DESIGN_GROUP}","content":"x","metadata":${DEEP}}`,
        }),
    ],
    [
      'a sign-in body',
      () =>
        fetch(`${backendUrl}/auth/v1/token?grant_type=password`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', apikey: anonKey },
          body: `{"email":"ana@velmo.test","password":${DEEP}}`,
        }),
    ],
  ])('%s is refused with 400', async (_case, send) => {
    const res = await send().catch((e: unknown) => e);
    expect(res instanceof Response ? res.status : String(res)).toBe(400);
    await expectAlive();
  });

  it('a broadcast on the socket with the publishable key ends that socket only', async () => {
    const ws = new WebSocket(
      `${backendUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(publishableKey || anonKey)}&vsn=2.0.0`,
    );
    await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
    const replies: string[] = [];
    ws.on('message', (data: Buffer) => replies.push(data.toString('utf8')));
    ws.send(JSON.stringify(['1', '1', 'realtime:sala', 'phx_join', { config: {} }]));
    await expect.poll(() => replies.some((r) => r.includes('"phx_reply"'))).toBe(true);
    const closed = new Promise((resolve) => ws.on('close', resolve));
    ws.send(`["1","2","realtime:sala","broadcast",{"type":"broadcast","event":"e","payload":${DEEP}}]`);
    // The frame is refused (an error reply or the socket closed); either way the gateway lives.
    await Promise.race([closed, expect.poll(() => replies.some((r) => r.includes('"2"'))).toBe(true)]);
    ws.terminate();
    await expectAlive();
  });
});

describe('bodies refused before they are read', () => {
  it.each([
    ['no key at all', '', 401],
    ['the publishable key', `apikey: ${anonKey}\r\n`, 401],
    ['a forged token', `Authorization: Bearer ${'e30.e30.' + 'x'.repeat(43)}\r\n`, 401],
  ])('a 50 MiB upload with %s is answered from its headers', async (_case, headers, status) => {
    // On a gateway that reads first, nothing comes back until the 50 MiB arrive (they never do).
    expect(await headOnly(upload(headers))).toBe(status);
  });

  it('thirty such uploads at once leave the gateway serving', async () => {
    const codes = await Promise.all(Array.from({ length: 30 }, () => headOnly(upload(''))));
    expect(codes).toEqual(Array(30).fill(401));
    await expectAlive();
  });
});

describe('header blocks past the limit', () => {
  const line = 'GET /rest/v1/chat_messages HTTP/1.1\r\nHost: x\r\n';
  it.each([
    ['one 100 kB field', `X-Big: ${'a'.repeat(100000)}\r\n`],
    ['3000 small fields', Array.from({ length: 3000 }, (_, i) => `X-F${i}: ${'b'.repeat(30)}\r\n`).join('')],
    ['an unfinished 70 kB field', `X-Big: ${'a'.repeat(70000)}`],
  ])('%s is answered 431, not dropped', async (_case, fields) => {
    expect(await headOnly(line + fields + (fields.endsWith('\n') ? '\r\n' : ''))).toBe(431);
  });
});

describe('signed-in uploads', () => {
  const gatewayPid = () => readFileSync(path.join(stateDir, 'gateway.pid'), 'utf8').trim();
  // Files the gateway holds open in its upload folder (kept there while a body arrives).
  const spooled = () =>
    readdirSync(`/proc/${gatewayPid()}/fd`).filter((fd) => {
      try {
        return readlinkSync(`/proc/${gatewayPid()}/fd/${fd}`).includes('/.spool/');
      } catch {
        return false; // closed meanwhile
      }
    }).length;
  const storedUnder = (messageId: string) =>
    existsSync(
      path.join(process.env.VQUIRA_STORAGE_DIR ?? '', 'chat-attachments', 'chat_message', messageId),
    );

  /** Ana's own message, the kind the interface attaches a file to. */
  async function placeholder(): Promise<string> {
    const { data, error } = await ana
      .from('chat_messages')
      .insert({ thread_id: DESIGN_GROUP, sender_id: ANA, content: '📎' })
      .select('id')
      .single();
    expect(error).toBeNull();
    return String(data!.id);
  }

  // Starts a raw upload of a PDF to the platform route as Ana, `framing` saying how long its body is;
  // hands back the socket, a way to send more of the body and the status line's code once one comes
  // (null if the connection ends without one).
  function rawUpload(messageId: string, framing: string) {
    const chunked = framing.startsWith('Transfer-Encoding');
    const socket = net.connect(Number(port), hostname);
    socket.on('error', () => undefined);
    let answer = '';
    const status = new Promise<number | null>((resolve) => {
      socket.on('data', (chunk) => {
        answer += chunk.toString('latin1');
        const match = /^HTTP\/1\.1 (\d{3})/.exec(answer);
        if (match) resolve(Number(match[1]));
      });
      socket.on('close', () => resolve(null));
    });
    const send = (bytes: Buffer) =>
      new Promise<void>((resolve) => {
        const framed = chunked
          ? Buffer.concat([Buffer.from(`${bytes.length.toString(16)}\r\n`), bytes, Buffer.from('\r\n')])
          : bytes;
        if (socket.write(framed)) resolve();
        else socket.once('drain', resolve).once('close', resolve);
      });
    socket.write(
      `POST /platform/storage/families/chat_message/${messageId}/upload HTTP/1.1\r\nHost: ${hostname}\r\n` +
        `Authorization: Bearer ${token}\r\napikey: ${anonKey}\r\nx-velmo-institution-id: ${COMPANY_A}\r\n` +
        `Content-Type: multipart/form-data; boundary=x\r\n${framing}\r\n`,
    );
    void send(
      Buffer.from(
        '--x\r\nContent-Disposition: form-data; name="file"; filename="a.pdf"\r\nContent-Type: application/pdf\r\n\r\n',
      ),
    );
    return { socket, send, status };
  }
  const MiB = Buffer.alloc(1024 * 1024, 0x61);

  it.each([
    // Beyond the route's limit (the file's 50 MiB and a little for the form), with no end announced.
    ['sent in chunks', 'Transfer-Encoding: chunked\r\n', 52, 0],
    // Within the announced length, whose file alone passes 50 MiB before the body is complete.
    ['announced within the route limit', `Content-Length: ${51 * 1024 * 1024}\r\n`, 50, 4096],
  ])(
    'a file over 50 MiB %s is refused with 413 once it passes, without the rest, and nothing is kept',
    async (_case, framing, mebibytes, tail) => {
      const id = await placeholder();
      const { socket, send, status } = rawUpload(id, framing);
      // Then nothing more: a gateway that waits for the whole body never answers.
      for (let i = 0; i < mebibytes && !socket.destroyed; i += 1) await send(MiB);
      if (tail > 0) await send(MiB.subarray(0, tail));
      expect(await status).toBe(413);
      socket.destroy();
      await expect.poll(spooled, { timeout: 15000 }).toBe(0);
      expect(storedUnder(id)).toBe(false);
    },
  );

  it('an upload cut off midway is kept on disk only while it arrives, and stores nothing', async () => {
    const id = await placeholder();
    const { socket, send } = rawUpload(id, `Content-Length: ${20 * 1024 * 1024}\r\n`);
    for (let i = 0; i < 4; i += 1) await send(MiB);
    await expect.poll(spooled, { timeout: 15000 }).toBe(1);
    socket.destroy();
    await expect.poll(spooled, { timeout: 15000 }).toBe(0);
    expect(storedUnder(id)).toBe(false);
    await expectAlive();
  });

  it('what is stored is byte for byte what was sent, through both upload routes', async () => {
    const bytes = Buffer.from(
      Array.from({ length: 3 * 1024 * 1024 + 17 }, (_, i) => (i * 7919 + (i >> 9)) & 255),
    );
    const id = await placeholder();
    const form = new FormData();
    form.append('file', new Blob([bytes], { type: 'application/pdf' }), 'datos.pdf');
    const up = await fetch(`${backendUrl}/platform/storage/families/chat_message/${id}/upload`, {
      method: 'POST',
      headers: { apikey: anonKey, authorization: `Bearer ${token}`, 'x-velmo-institution-id': COMPANY_A },
      body: form,
    });
    expect(up.status).toBe(200);
    const ref = (await up.json()) as { storage_file_id: string; file_size: number };
    expect(ref.file_size).toBe(bytes.length);
    const signed = await fetch(`${backendUrl}/platform/storage/signed-url`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        authorization: `Bearer ${token}`,
        'x-velmo-institution-id': COMPANY_A,
        'content-type': 'application/json',
      },
      body: JSON.stringify({ file_id: ref.storage_file_id, expires_in: 60 }),
    });
    const { url } = (await signed.json()) as { url: string };
    expect(Buffer.from(await (await fetch(url)).arrayBuffer()).equals(bytes)).toBe(true);

    const objectPath = `chat_message/${id}/directo.bin`;
    expect((await ana.storage.from('chat-attachments').upload(objectPath, bytes)).error).toBeNull();
    const { data } = await ana.storage.from('chat-attachments').createSignedUrl(objectPath, 60);
    expect(Buffer.from(await (await fetch(data!.signedUrl)).arrayBuffer()).equals(bytes)).toBe(true);
  });
});

describe('requests in flight per person', () => {
  // A request whose announced body never comes stays in flight until its connection ends.
  function hold(bearer: string): net.Socket {
    const socket = net.connect(Number(port), hostname);
    socket.on('error', () => undefined);
    socket.write(
      `POST /rest/v1/chat_messages HTTP/1.1\r\nHost: ${hostname}\r\nAuthorization: Bearer ${bearer}\r\n` +
        `apikey: ${anonKey}\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n`,
    );
    return socket;
  }
  const list = (bearer: string) =>
    fetch(`${backendUrl}/rest/v1/chat_threads?select=id`, {
      headers: { apikey: anonKey, authorization: `Bearer ${bearer}` },
    });

  it('one account holding all its 32 places is answered 429 with Retry-After; others, and its realtime socket, are not', async () => {
    // Carla: nobody else in this file is signed in as her, so none of her places is taken meanwhile.
    const carla = await signedIn('carla@velmo.test', COMPANY_A);
    const bruno = await signedIn('bruno@velmo.test', COMPANY_A);
    const token = await accessToken(carla);
    const held: net.Socket[] = [];
    try {
      // The app's own burst on opening the list stays well below the cap, and its places are free again
      // as soon as its answers are in: right after it, the whole cap is there to be taken.
      const burst = await Promise.all(Array.from({ length: 12 }, () => list(token)));
      expect(burst.map((r) => r.status)).toEqual(Array(12).fill(200));

      // More than the cap: whichever 32 come first hold every place, the rest are refused themselves.
      // Nothing else of hers is sent until the gateway has answered those: a request of hers in flight
      // while the held ones come in would take a place of its own and leave one of them refused in its
      // stead, and once it is answered, its place would be free for the next.
      const answers: string[] = [];
      for (let i = 0; i < 40; i += 1) {
        const s = hold(token);
        s.once('data', (d: Buffer) => answers.push(d.toString('latin1').split('\r\n')[0] ?? ''));
        held.push(s);
      }
      await expect.poll(() => answers.length, { timeout: 15000 }).toBe(8);
      expect(answers).toEqual(Array(8).fill('HTTP/1.1 429 Too Many Requests'));
      const refused = await list(token);
      expect(refused.status).toBe(429);
      expect(refused.headers.get('retry-after')).toBe('1');
      expect((await list(await accessToken(bruno))).status).toBe(200);

      expect(await joinStatus('realtime:sala-llena', token)).toBe('ok');
    } finally {
      for (const s of held) s.destroy();
      await bruno.auth.signOut({ scope: 'local' });
    }
    await expect.poll(async () => (await list(token)).status, { timeout: 15000 }).toBe(200);
    await carla.auth.signOut({ scope: 'local' });
  });
});

describe('queries that would hold the shared connections', () => {
  it('embeds nested four deep are refused before they reach the database', async () => {
    const select =
      'id,chat_threads!inner(id,chat_thread_members!inner(user_id,sw_users!inner(id,sw_institutions!inner(id))))';
    const res = await fetch(`${backendUrl}/rest/v1/chat_messages?select=${encodeURIComponent(select)}`, {
      headers: { apikey: anonKey, authorization: `Bearer ${token}` },
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toMatchObject({ code: 'PGRST100' });
  });
});

describe('descriptors', () => {
  // The gateway's process id, to lower its descriptor limit for a moment.
  const pid = () => readFileSync(path.join(stateDir, 'gateway.pid'), 'utf8').trim();

  it('at the descriptor limit, idle connections give way and /health still answers', async () => {
    const [soft, hard] = execFileSync('prlimit', [
      '--pid',
      pid(),
      '--nofile',
      '-o',
      'SOFT,HARD',
      '--noheadings',
    ])
      .toString()
      .trim()
      .split(/\s+/);
    const idle: net.Socket[] = [];
    try {
      execFileSync('prlimit', ['--pid', pid(), `--nofile=256:${hard}`]);
      for (let i = 0; i < 300; i += 1) {
        const s = net.connect(Number(port), hostname);
        s.on('error', () => undefined);
        idle.push(s);
      }
      await Promise.all(
        idle.map((s) => new Promise((resolve) => s.once('connect', resolve).once('error', resolve))),
      );
      // A connection of its own: a pooled keep-alive one may be among those the gateway just let go.
      const health = await headOnly(`GET /health HTTP/1.1\r\nHost: ${hostname}\r\nConnection: close\r\n\r\n`);
      expect(health).toBe(200);
    } finally {
      for (const s of idle) s.destroy();
      execFileSync('prlimit', ['--pid', pid(), `--nofile=${soft}:${hard}`]);
    }
    await expectAlive();
  });
});

describe('subscriptions', () => {
  it('one connection joins a bounded number of channels', async () => {
    const ws = new WebSocket(
      `${backendUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(anonKey)}&vsn=2.0.0`,
    );
    await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
    const statuses = new Map<string, string>();
    ws.on('message', (data: Buffer) => {
      const [, ref, , event, payload] = JSON.parse(data.toString('utf8')) as [
        string,
        string,
        string,
        string,
        { status: string },
      ];
      if (event === 'phx_reply') statuses.set(ref, payload.status);
    });
    for (let i = 0; i < 120; i += 1) {
      const join = { config: {}, access_token: token };
      ws.send(JSON.stringify([String(i), String(i), `realtime:sala-${i}`, 'phx_join', join]));
    }
    await expect.poll(() => statuses.size, { timeout: 15000 }).toBe(120);
    const refused = [...statuses.values()].filter((s) => s === 'error').length;
    expect(refused).toBe(20);
    ws.terminate();
  });
});

describe('the change feed', () => {
  it('keeps its reads of the slot out of the database log', () => {
    // server.log sits in the cluster's data folder, which the superuser can read through SQL.
    const logged = execFileSync(
      'psql',
      [dbUrl, '-XAtc', "select strpos(pg_read_file('server.log'), 'starting logical decoding') > 0"],
      { encoding: 'utf8' },
    ).trim();
    expect(logged).toBe('f');
  });

  it('tells a listener of its wake-up that something was committed, and nothing else', () => {
    // The request roles cannot log in, but were one to listen, this is all a commit would tell it.
    const heard = execFileSync(
      'psql',
      [
        dbUrl,
        '-XAt',
        '-c',
        `set role authenticated; select set_config('request.jwt.claims', '{"role":"authenticated","sub":"a0000000-0000-4000-8000-000000000001"}', false)`,
        '-c',
        'listen velmo_realtime_wake',
        '-c',
        "reset role; update public.chat_threads set name = name where id = 'd0000000-0000-4000-8000-000000000008'",
        '-c',
        'select 1',
      ],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const notices = heard.split('\n').filter((line) => line.startsWith('Asynchronous notification'));
    expect(notices.length).toBeGreaterThan(0);
    for (const line of notices) {
      expect(line).toMatch(
        /^Asynchronous notification "velmo_realtime_wake" received from server process with PID \d+\.$/,
      );
    }
  });

  it.each([
    ['pg_notify', {}, { channel: 'velmo_realtime_wake', payload: 'x' }],
    ['take_changes', { 'content-profile': 'velmo_realtime' }, { max_changes: 10 }],
    ['wake', { 'content-profile': 'velmo_realtime' }, {}],
  ])("keeps %s out of the callers' reach", async (fn, headers, body) => {
    const res = await fetch(`${backendUrl}/rest/v1/rpc/${fn}`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        authorization: `Bearer ${token}`,
        'content-type': 'application/json',
        ...headers,
      },
      body: JSON.stringify(body),
    });
    expect(res.status).toBeGreaterThanOrEqual(400);
    expect(res.status).toBeLessThan(500);
  });
});

describe('requests that look harmless', () => {
  // The token with its last character spelled another way that decodes to the same bytes.
  const respelled = (jwt: string) => {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
    const last = alphabet.indexOf(jwt[jwt.length - 1] ?? 'A');
    return jwt.slice(0, -1) + alphabet[last ^ 1];
  };
  it.each([
    [
      'a realtime broadcast over HTTP without any key',
      () =>
        fetch(`${backendUrl}/realtime/v1/api/broadcast`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: '{"messages":[{"topic":"sala","event":"e","payload":{}}]}',
        }),
      401,
    ],
    [
      'a NUL byte in a filter value',
      () =>
        fetch(`${backendUrl}/rest/v1/chat_messages?content=eq.a%00b`, {
          headers: { apikey: anonKey, authorization: `Bearer ${token}` },
        }),
      400,
    ],
    [
      'a token spelled in a second way',
      () =>
        fetch(`${backendUrl}/rest/v1/chat_threads?select=id`, {
          headers: { apikey: anonKey, authorization: `Bearer ${respelled(token)}` },
        }),
      401,
    ],
  ])('%s is refused', async (_case, send, status) => {
    expect((await send()).status).toBe(status);
  });
});

describe('typing channels', () => {
  it.each([
    ['a member', 'ana@velmo.test', 'ok'],
    ['a person outside the conversation', 'diego@velmo.test', 'error'],
    ['an anonymous caller', null, 'error'],
  ])('%s joining one: %s', async (_case, email, status) => {
    let bearer: string | null = null;
    if (email) {
      const client = await signedIn(email);
      bearer = await accessToken(client);
      await client.auth.signOut({ scope: 'local' });
    }
    expect(await joinStatus(`realtime:chat_typing_${DESIGN_GROUP}`, bearer)).toBe(status);
  });
});

describe('sign-in and sessions', () => {
  it('refuses an account after ten wrong passwords in a row', async () => {
    const target = `objetivo.${Date.now()}@velmo.test`;
    const attempt = () =>
      fetch(`${backendUrl}/auth/v1/token?grant_type=password`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', apikey: anonKey },
        body: JSON.stringify({ email: target, password: 'adivinanza' }),
      }).then((r) => r.status);
    const statuses: number[] = [];
    for (let i = 0; i < 11; i += 1) statuses.push(await attempt());
    expect(statuses).toEqual([...Array(10).fill(400), 429]);
  });

  it('stops honouring the access tokens of a signed-out session', async () => {
    const client = await signedIn('carla@velmo.test', COMPANY_A);
    const stale = await accessToken(client);
    await client.auth.signOut();
    const headers = {
      apikey: anonKey,
      authorization: `Bearer ${stale}`,
      'x-velmo-institution-id': COMPANY_A,
    };
    const rest = await fetch(`${backendUrl}/rest/v1/chat_threads?select=id`, { headers });
    const platform = await fetch(`${backendUrl}/platform/users/search?q=ana`, { headers });
    expect([rest.status, platform.status]).toEqual([401, 401]);
  });
});
