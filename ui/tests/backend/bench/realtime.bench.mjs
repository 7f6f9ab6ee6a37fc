/* global process, console, setTimeout, clearTimeout, setInterval, clearInterval, performance */
// Change-feed delivery through the gateway with the real client library: how long a message takes from
// its insert to 100 subscribers, then a one-minute chat of 200 clients that send and receive, counting
// what each should have got and watching the gateway's memory. Prints figures; there is no pass mark.
// Needs the env of a running local backend (VQUIRA_BACKEND_URL, VQUIRA_ANON_KEY) and, for the memory
// figures, VQUIRA_BACKEND_STATE (the folder holding gateway.pid).
import { readFileSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the local backend (run through scripts/bench)`);
  return value;
};
const backendUrl = env('VQUIRA_BACKEND_URL');
const anonKey = env('VQUIRA_ANON_KEY');
const num = (name, fallback) => Number(process.env[name] || fallback);
const SUBSCRIBERS = num('BENCH_RT_SUBSCRIBERS', 100);
const INSERTS = num('BENCH_RT_INSERTS', 300);
const CHAT_CLIENTS = num('BENCH_RT_CHAT_CLIENTS', 200);
const CHAT_SECONDS = num('BENCH_RT_CHAT_SECONDS', 60);
const SEND_EVERY_MS = num('BENCH_RT_SEND_EVERY_MS', 10000); // per chat client, on average

const thread = (n) => `d0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const USERS = {
  ana: '5a000000-0000-4000-8000-000000000001',
  bruno: '5a000000-0000-4000-8000-000000000002',
  carla: '5a000000-0000-4000-8000-000000000003',
  diego: '5b000000-0000-4000-8000-000000000004',
  elena: '5b000000-0000-4000-8000-000000000005',
};
// Conversations of the demo data and who may write in them.
const CONVERSATIONS = [
  { id: thread(3), members: ['ana', 'bruno', 'carla'] },
  { id: thread(4), members: ['ana', 'bruno', 'carla'] },
  { id: thread(1), members: ['ana', 'carla'] },
  { id: thread(2), members: ['ana', 'bruno'] },
  { id: thread(9), members: ['diego', 'elena'] },
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Wall-clock milliseconds with sub-millisecond resolution, comparable with the server's timestamps.
const nowMs = () => performance.timeOrigin + performance.now();

async function tokenOf(name) {
  const client = createClient(backendUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const { data, error } = await client.auth.signInWithPassword({
    email: `${name}@velmo.test`,
    password: 'velmo-demo-2026',
  });
  if (error) throw new Error(`sign-in of ${name} failed: ${error.message}`);
  return data.session.access_token;
}

// One client = one websocket of its own, acting with a signed-in user's token (REST and realtime).
function clientWith(token) {
  const client = createClient(backendUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { Authorization: `Bearer ${token}` } },
    realtime: { transport: WebSocket },
  });
  client.realtime.setAuth(token);
  return client;
}

function subscribe(client, name, threadId, onInsert, onTrouble) {
  const channel = client
    .channel(name)
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${threadId}` },
      onInsert,
    );
  return new Promise((resolve, reject) => {
    let ready = false;
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') {
        ready = true;
        resolve(channel);
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
        if (ready) onTrouble(`${name}: ${status}${err ? ` ${err.message}` : ''}`);
        else reject(err ?? new Error(`${name}: ${status}`));
      }
    });
  });
}

// Subscribes in batches so the start-up burst does not time the joins out on a loaded machine.
async function inBatches(items, size, fn) {
  const out = [];
  for (let i = 0; i < items.length; i += size) {
    out.push(...(await Promise.all(items.slice(i, i + size).map((item, j) => fn(item, i + j)))));
  }
  return out;
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
function summary(label, values) {
  const s = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(1).padStart(7);
  console.log(
    `  ${label.padEnd(44)} p50 ${f(percentile(s, 50))} ms  p99 ${f(percentile(s, 99))} ms  max ${f(s[s.length - 1])} ms  (n=${s.length})`,
  );
}

function gatewayPid() {
  const state = process.env.VQUIRA_BACKEND_STATE;
  if (!state) return null;
  try {
    return Number(readFileSync(`${state}/gateway.pid`, 'utf8').trim());
  } catch {
    return null;
  }
}
function residentMiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

async function insert(client, threadId, senderId, content) {
  const { data, error } = await client
    .from('chat_messages')
    .insert({ thread_id: threadId, sender_id: senderId, content })
    .select('id')
    .single();
  if (error) throw new Error(error.message);
  return data.id;
}

async function closeAll(clients) {
  await inBatches(clients, 50, (c) => c.removeAllChannels());
}

// --- 1. commit-to-delivery latency --------------------------------------------------------------------
async function latency(tokens) {
  const target = thread(3);
  const readers = ['ana', 'bruno', 'carla'];
  const waiting = new Map(); // message id or content -> { left, resolve, times }
  const trouble = [];
  const clients = Array.from({ length: SUBSCRIBERS }, (_, i) => clientWith(tokens[readers[i % 3]]));
  const t0 = nowMs();
  await inBatches(clients, 25, (c, i) =>
    subscribe(
      c,
      `bench_lat_${i}`,
      target,
      (p) => {
        const at = nowMs();
        const w = waiting.get(p.new.content);
        if (!w) return;
        w.arrivals.push({ at, commit: Date.parse(p.commit_timestamp) });
        if (w.arrivals.length === SUBSCRIBERS) w.resolve();
      },
      (t) => trouble.push(t),
    ),
  );
  console.log(`  ${SUBSCRIBERS} subscribers joined in ${((nowMs() - t0) / 1000).toFixed(1)} s`);

  const writer = clientWith(tokens.ana);
  const fromSend = [];
  const fromReply = [];
  const fromCommit = [];
  const slowestFromSend = [];
  let incomplete = 0;
  for (let n = 0; n < INSERTS; n++) {
    const content = `bench latency ${n} ${process.pid}`;
    let resolve;
    const all = new Promise((r) => (resolve = r));
    const w = { arrivals: [], resolve };
    waiting.set(content, w);
    const sent = nowMs();
    await insert(writer, target, USERS.ana, content);
    const replied = nowMs();
    let timer;
    await Promise.race([all, new Promise((r) => (timer = setTimeout(r, 5000)))]);
    clearTimeout(timer);
    waiting.delete(content);
    if (w.arrivals.length < SUBSCRIBERS) incomplete++;
    for (const a of w.arrivals) {
      fromSend.push(a.at - sent);
      fromReply.push(a.at - replied);
      fromCommit.push(a.at - a.commit);
    }
    if (w.arrivals.length) slowestFromSend.push(Math.max(...w.arrivals.map((a) => a.at)) - sent);
    await sleep(20);
  }
  console.log(`  ${INSERTS} inserts into one conversation, each awaited at all ${SUBSCRIBERS} subscribers:`);
  summary('insert sent -> delivered (each delivery)', fromSend);
  summary('insert reply -> delivered (each delivery)', fromReply);
  summary('commit_timestamp -> delivered (each delivery)', fromCommit);
  summary('insert sent -> last subscriber has it', slowestFromSend);
  console.log(
    `  inserts not delivered to all subscribers within 5 s: ${incomplete}; channel trouble: ${trouble.length}`,
  );
  await closeAll([...clients, writer]);
}

// --- 2. one minute of chat ------------------------------------------------------------------------------
async function chat(tokens) {
  const pid = gatewayPid();
  const memory = [];
  const sample = () => {
    if (pid) memory.push(residentMiB(pid));
  };
  sample();

  // Client i talks in conversation i mod 5 as one of its members, in turn.
  const members = CONVERSATIONS.map(() => 0);
  const people = Array.from({ length: CHAT_CLIENTS }, (_, i) => {
    const k = i % CONVERSATIONS.length;
    const conv = CONVERSATIONS[k];
    const who = conv.members[members[k]++ % conv.members.length];
    return { i, conv, who, client: clientWith(tokens[who]), got: new Set(), dups: 0 };
  });
  const sentTo = new Map(CONVERSATIONS.map((c) => [c.id, []]));
  const errors = [];
  const t0 = nowMs();
  await inBatches(people, 25, (p) =>
    subscribe(
      p.client,
      `bench_chat_${p.i}`,
      p.conv.id,
      (change) => {
        const content = change.new.content;
        if (p.got.has(content)) p.dups++;
        else p.got.add(content);
      },
      (t) => errors.push(t),
    ),
  );
  console.log(`  ${CHAT_CLIENTS} clients joined in ${((nowMs() - t0) / 1000).toFixed(1)} s`);
  sample();
  const sampler = setInterval(sample, 5000);

  // Each client sends at random intervals averaging SEND_EVERY_MS until the minute is over.
  const end = nowMs() + CHAT_SECONDS * 1000;
  let sent = 0;
  const sendLoop = async (p) => {
    let seq = 0;
    await sleep(Math.random() * SEND_EVERY_MS);
    while (nowMs() < end) {
      const content = `bench chat ${p.i}.${seq++}`;
      try {
        await insert(p.client, p.conv.id, USERS[p.who], content);
        sentTo.get(p.conv.id).push(content);
        sent++;
      } catch (e) {
        errors.push(`insert by client ${p.i}: ${e.message}`);
      }
      await sleep(SEND_EVERY_MS * (0.5 + Math.random()));
    }
  };
  await Promise.all(people.map(sendLoop));

  // Give the last deliveries a moment, stopping early once everyone has everything.
  const missing = () =>
    people.reduce((sum, p) => sum + sentTo.get(p.conv.id).filter((c) => !p.got.has(c)).length, 0);
  for (let waited = 0; waited < 10000 && missing() > 0; waited += 250) await sleep(250);
  clearInterval(sampler);
  sample();

  const expected = people.reduce((sum, p) => sum + sentTo.get(p.conv.id).length, 0);
  const received = people.reduce(
    (sum, p) => sum + [...p.got].filter((c) => sentTo.get(p.conv.id).includes(c)).length,
    0,
  );
  const dups = people.reduce((sum, p) => sum + p.dups, 0);
  const lost = missing();
  const shortSubscribers = people.filter((p) => sentTo.get(p.conv.id).some((c) => !p.got.has(c))).length;
  console.log(
    `  ${CHAT_SECONDS} s, ${CHAT_CLIENTS} clients over ${CONVERSATIONS.length} conversations, one message per ~${SEND_EVERY_MS / 1000} s each:`,
  );
  console.log(`  messages sent ${sent} (${(sent / CHAT_SECONDS).toFixed(1)}/s)`);
  for (const conv of CONVERSATIONS) {
    const expectedEach = sentTo.get(conv.id);
    const counts = people
      .filter((p) => p.conv === conv)
      .map((p) => expectedEach.filter((c) => p.got.has(c)).length);
    console.log(
      `    conversation ${conv.id.slice(-2)}: ${counts.length} subscribers, ${expectedEach.length} messages expected by each, received per subscriber min ${Math.min(...counts)} max ${Math.max(...counts)}`,
    );
  }
  console.log(
    `  deliveries expected ${expected}, received ${received}, missing ${lost} (at ${shortSubscribers} subscribers), duplicates ${dups}`,
  );
  console.log(`  errors ${errors.length}${errors.length ? `: ${errors.slice(0, 5).join('; ')}` : ''}`);
  if (memory.length) {
    const f = (v) => `${v.toFixed(1)} MiB`;
    console.log(
      `  gateway resident memory (every 5 s, ${memory.length} samples): start ${f(memory[0])}, peak ${f(Math.max(...memory))}, end ${f(memory[memory.length - 1])}`,
    );
    console.log(`  samples: ${memory.map((v) => v.toFixed(1)).join(' ')}`);
  } else {
    console.log('  gateway memory: not sampled (VQUIRA_BACKEND_STATE/gateway.pid not found)');
  }
  await closeAll(people.map((p) => p.client));
  return { lost, dups, errors: errors.length };
}

const tokens = Object.fromEntries(
  await Promise.all(Object.keys(USERS).map(async (name) => [name, await tokenOf(name)])),
);
const pid = gatewayPid();
if (pid) console.log(`  gateway pid ${pid}, resident ${residentMiB(pid).toFixed(1)} MiB before the runs`);
console.log('realtime: commit-to-delivery latency');
await latency(tokens);
console.log('realtime: chat simulation');
await chat(tokens);
process.exit(0);
