/* global process, console, setTimeout, setInterval, clearInterval, URL, Buffer, fetch */
// What the local backend costs while idle and under upload floods: the gateway's CPU and the database
// log's growth over an idle spell, and the gateway's peak resident memory while 30 clients without any
// key each try to upload 50 MiB, and while one signed-in person uploads ten 50 MiB files at once.
// Figures only, printed for the bench log.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const backendUrl = process.env.VQUIRA_BACKEND_URL;
const dbUrl = process.env.VQUIRA_DB_URL;
const stateDir = process.env.VQUIRA_BACKEND_STATE;
if (!backendUrl || !dbUrl || !stateDir) throw new Error('run through scripts/bench (backend env unset)');
const { hostname, port } = new URL(backendUrl);
const pid = readFileSync(path.join(stateDir, 'gateway.pid'), 'utf8').trim();
const IDLE_SECONDS = Number(process.env.VQUIRA_BENCH_IDLE_SECONDS ?? 20);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Until the socket takes more (or is gone), leaving no listener behind.
const writable = (socket) =>
  new Promise((resolve) => {
    const done = () => {
      socket.off('drain', done).off('close', done);
      resolve();
    };
    socket.on('drain', done).on('close', done);
  });
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

function cpuSeconds() {
  // utime and stime, fields 14 and 15 of /proc/<pid>/stat (after the command in parentheses).
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}
const rssMiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const logBytes = () =>
  Number(
    execFileSync('psql', [dbUrl, '-XAtc', "select (pg_stat_file('server.log')).size"]).toString().trim(),
  );

// Idle: nobody connected, nothing written.
await sleep(2000);
const [cpu0, log0, t0] = [cpuSeconds(), logBytes(), Date.now()];
await sleep(IDLE_SECONDS * 1000);
const elapsed = (Date.now() - t0) / 1000;
const idleCpu = ((cpuSeconds() - cpu0) / elapsed) * 100;
const logPerMinute = ((logBytes() - log0) / elapsed) * 60;
console.log(`  idle ${elapsed.toFixed(0)} s: gateway CPU ${idleCpu.toFixed(2)} % of a core`);
console.log(
  `  idle ${elapsed.toFixed(0)} s: database log ${(logPerMinute / 1024).toFixed(1)} KiB per minute`,
);

// Uploads of 50 MiB at once over raw sockets, each a request head, then `before`, the 50 MiB and
// `after`: the gateway's resident memory before and at its peak, the time, and the answers counted.
const SIZE = 50 * 1024 * 1024;
const chunk = Buffer.alloc(1024 * 1024, 0x61);
async function flood({ count, timeoutMs, head, before = Buffer.alloc(0), after = Buffer.alloc(0) }) {
  const baseline = rssMiB();
  let peak = baseline;
  const sampler = setInterval(() => {
    peak = Math.max(peak, rssMiB());
  }, 20);
  const started = Date.now();
  const outcomes = await Promise.all(
    Array.from(
      { length: count },
      () =>
        new Promise((resolve) => {
          const socket = net.connect(Number(port), hostname);
          let answer = '';
          const done = (what) => {
            socket.destroy();
            resolve(what);
          };
          socket.setTimeout(timeoutMs, () => done('timeout'));
          socket.on('data', (c) => {
            answer += c.toString('latin1');
            const m = /^HTTP\/1\.1 (\d{3})/.exec(answer);
            if (m) done(m[1]);
          });
          socket.on('error', () => done('reset'));
          socket.on('close', () => done(answer.slice(9, 12) || 'closed'));
          socket.on('connect', async () => {
            socket.write(`${head}Content-Length: ${before.length + SIZE + after.length}\r\n\r\n`);
            socket.write(before);
            for (let sent = 0; sent < SIZE && !socket.destroyed; sent += chunk.length) {
              if (!socket.write(chunk)) await writable(socket);
            }
            socket.write(after);
          });
        }),
    ),
  );
  clearInterval(sampler);
  peak = Math.max(peak, rssMiB());
  const answers = {};
  for (const o of outcomes) answers[o] = (answers[o] ?? 0) + 1;
  return (what) =>
    `  ${what}: gateway resident ${baseline.toFixed(0)} -> peak ${peak.toFixed(0)} MiB ` +
    `in ${((Date.now() - started) / 1000).toFixed(1)} s; answers ${JSON.stringify(answers)}`;
}

// The flood: 30 uploads of 50 MiB without a key, each written as fast as the gateway takes it.
const unsigned = await flood({
  count: 30,
  timeoutMs: 60000,
  head:
    'POST /platform/storage/families/chat_message/d0000000-0000-4000-8000-000000000003/upload HTTP/1.1\r\n' +
    `Host: ${hostname}\r\nContent-Type: multipart/form-data; boundary=x\r\n`,
});
console.log(unsigned('30 x 50 MiB uploads without a key'));

// Ten signed-in uploads of 50 MiB at once, each a whole form the gateway stores.
const anonKey = process.env.VQUIRA_ANON_KEY;
const signIn = await fetch(`${backendUrl}/auth/v1/token?grant_type=password`, {
  method: 'POST',
  headers: { apikey: anonKey, 'content-type': 'application/json' },
  body: JSON.stringify({ email: 'ana@velmo.test', password: 'velmo-demo-2026' }),
});
const { access_token: token } = await signIn.json();
const placeholder = await fetch(`${backendUrl}/rest/v1/chat_messages?select=id`, {
  method: 'POST',
  headers: {
    apikey: anonKey,
    authorization: `Bearer ${token}`,
    'content-type': 'application/json',
    prefer: 'return=representation',
  },
  body: JSON.stringify({
    thread_id: 'd0000000-0000-4000-8000-000000000003',
    sender_id: '5a000000-0000-4000-8000-000000000001',
    content: 'bench',
  }),
});
const [{ id: messageId }] = await placeholder.json();
const formHead = Buffer.from(
  '--x\r\nContent-Disposition: form-data; name="file"; filename="bench.pdf"\r\n' +
    'Content-Type: application/pdf\r\n\r\n',
);
const formTail = Buffer.from('\r\n--x--\r\n');
const signed = await flood({
  count: 10,
  timeoutMs: 120000,
  head:
    `POST /platform/storage/families/chat_message/${messageId}/upload HTTP/1.1\r\n` +
    `Host: ${hostname}\r\nAuthorization: Bearer ${token}\r\napikey: ${anonKey}\r\n` +
    'x-velmo-institution-id: 0a000000-0000-4000-8000-000000000001\r\n' +
    'Content-Type: multipart/form-data; boundary=x\r\n',
  before: formHead,
  after: formTail,
});
console.log(signed('10 x 50 MiB signed-in uploads'));
