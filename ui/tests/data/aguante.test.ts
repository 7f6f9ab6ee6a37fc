// Two people write through a working day's bad luck: dropped, refused and slow answers, the gateway
// killed and started again, the database crashed and recovered, one of them offline for a while. Every
// message must end stored exactly once, in its sender's order per conversation, and in both people's
// views. VQUIRA_SOAK_MESSAGES sets how many (the short run in the test suites; `make soak` sends 1,000).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChatMessage, OutboxEntry } from '../../data/messages';
import { chatAs, clearFaults, freshGroup, injectFault, recordingShell, type Chat } from './chat';
import { EMAIL, USER, sql } from './fixtures';

const total = Number(process.env.VQUIRA_SOAK_MESSAGES ?? 160);
const state = process.env.VQUIRA_BACKEND_STATE ?? path.dirname(process.env.VQUIRA_STORAGE_DIR ?? '');
const top = path.resolve(__dirname, '../../..');
const MESSAGES = '/rest/v1/chat_messages';

// What a crash does to a part of the local backend; returns once it answers again.
const restart = (part: 'gateway' | 'database') =>
  execFileSync(path.join(top, 'scripts/backend-restart'), [state, part], { stdio: 'inherit' });

// The test's own control calls may meet a connection the killed gateway left in the pool: tried again.
async function armFaults() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await clearFaults();
      return await armAll();
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}
async function armAll() {
  for (const fault of [
    { action: 'drop' as const },
    { action: 'status' as const, status: 503 },
    { action: 'status' as const, status: 500 },
    { action: 'delay' as const, delay_ms: 40 },
  ]) {
    await injectFault({ path: MESSAGES, count: -1, probability: 0.03, ...fault });
  }
}

interface Writer {
  name: string;
  chat: Chat;
  shell: ReturnType<typeof recordingShell>['shell'];
  rejected: () => OutboxEntry[];
  queued: OutboxEntry[];
}

async function writer(name: string, email: string): Promise<Writer> {
  const chat = await chatAs(email, true);
  await chat.cacheStore.openCache(chat.profile.userId, chat.profile.institutionId);
  const { shell, state: s } = recordingShell(chat);
  return { name, chat, shell, rejected: () => s.rejected, queued: [] };
}

// Every message of a conversation as a person's view loads it after a reload, oldest first.
async function view(w: Writer, thread: string): Promise<ChatMessage[]> {
  const all: ChatMessage[] = [];
  let cursor: { created_at: string; id: string } | null = null;
  for (;;) {
    const page = await w.chat.messages.loadMessagePage(thread, 'all', cursor);
    all.unshift(...page.mensajes);
    const oldest = page.mensajes[0];
    if (!page.hayMas || !oldest) return all;
    cursor = { created_at: oldest.created_at, id: oldest.id };
  }
}

describe('a working day of bad luck', () => {
  beforeAll(() => {
    if (!state) throw new Error('VQUIRA_BACKEND_STATE is not set');
  });
  afterAll(async () => {
    await clearFaults().catch(() => undefined);
  });

  it('every message stored once, in order, and seen by both people', async () => {
    const threads = [0, 1, 2].map((i) => freshGroup([USER.ana, USER.carla], `aguante ${i}`));
    const ana = await writer('ana', EMAIL.ana);
    const carla = await writer('carla', EMAIL.carla);
    const people = [ana, carla];
    const rounds = 20;
    const perRound = Math.max(1, Math.ceil(total / people.length / rounds));
    const flush = (w: Writer) => w.chat.conversation.runOutboxFlush(w.shell);
    const write = (w: Writer, round: number) => {
      for (let i = 0; i < perRound && w.queued.length < total / people.length; i += 1) {
        const n = w.queued.length;
        const entry = {
          id: crypto.randomUUID(),
          threadId: threads[n % threads.length]!,
          content: `aguante ${w.name} ${n} (ronda ${round})`,
        };
        w.chat.cacheStore.addToOutbox(entry);
        w.queued.push(entry as OutboxEntry);
      }
    };

    await armFaults();
    for (let round = 0; round < rounds; round += 1) {
      people.forEach((w) => write(w, round));
      const carlaOffline = round >= 10 && round < 14;
      const sending = Promise.all(people.filter((w) => w !== carla || !carlaOffline).map(flush));
      if (round === 4 || round === 15) {
        restart('gateway'); // while the flushes are in flight; the restarted gateway has no faults armed
        await sending;
        await armFaults();
      } else if (round === 8) {
        restart('database');
        await sending;
      } else {
        await sending;
      }
    }

    await clearFaults();
    const draining = Date.now();
    for (
      let i = 0;
      i < 50 && people.some((w) => w.chat.cacheStore.cacheSnapshot().queue.length > 0);
      i += 1
    ) {
      await Promise.all(people.map(flush));
    }
    const drainMs = Date.now() - draining;

    const queuedIds = people.flatMap((w) => w.queued.map((e) => e.id));
    const storedRows = sql(
      `select id || '|' || sender_id || '|' || thread_id from chat_messages
        where thread_id in (${threads.map((t) => `'${t}'`).join(',')}) order by created_at, id`,
    )
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split('|') as [string, string, string]);
    const storedIds = storedRows.map(([id]) => id);
    const contents = sql(
      `select count(*) - count(distinct content) from chat_messages
        where thread_id in (${threads.map((t) => `'${t}'`).join(',')})`,
    );
    const lost = queuedIds.filter((id) => !storedIds.includes(id)).length;
    let reordered = 0;
    for (const w of people) {
      for (const thread of threads) {
        const sent = w.queued.filter((e) => e.threadId === thread).map((e) => e.id);
        const stored = storedRows
          .filter(([, s, t]) => s === w.chat.profile.userId && t === thread)
          .map(([id]) => id);
        reordered += sent.filter((id, i) => stored[i] !== id).length;
      }
    }
    console.log(
      `soak: sent ${queuedIds.length}, stored ${storedIds.length}, duplicates ${contents}, lost ${lost}, ` +
        `reordered ${reordered}, drained in ${drainMs} ms`,
    );

    expect(people.map((w) => w.chat.cacheStore.cacheSnapshot().queue.length)).toEqual([0, 0]);
    expect(people.map((w) => w.rejected().length)).toEqual([0, 0]);
    expect([storedIds.length, Number(contents), lost, reordered]).toEqual([queuedIds.length, 0, 0, 0]);
    for (const w of people) {
      for (const thread of threads) {
        const seen = (await view(w, thread)).map((m) => m.id);
        expect(seen).toEqual(storedRows.filter(([, , t]) => t === thread).map(([id]) => id));
      }
    }
  }, 600_000);
});
