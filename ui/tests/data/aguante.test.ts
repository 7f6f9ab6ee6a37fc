// Three people write through a working day's bad luck: dropped, refused and slow answers, the gateway
// killed and started again, the database crashed and recovered. Ana and Carla write through their own data
// layers and outboxes (Carla offline for a while); Bruno uses the interface itself in Chromium, typing into
// the composer, with the browser offline for a while. Every message must end stored exactly once, in its
// sender's order per conversation, and in every member's view; the rejected lists must hold exactly the
// texts the backend refuses for good. VQUIRA_SOAK_MESSAGES sets how many (the short run in the test suites;
// `make soak` sends 1,000); run through scripts/with-app, which serves the interface.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChatMessage, OutboxEntry } from '../../data/messages';
import { PersonaEnNavegador } from './aguanteInterfaz';
import { chatAs, clearFaults, freshGroup, injectFault, recordingShell, type Chat } from './chat';
import { EMAIL, THREAD, USER, sql } from './fixtures';

const total = Number(process.env.VQUIRA_SOAK_MESSAGES ?? 160);
// A fifth of the messages are typed into the interface, the rest go through the data layers.
const typedTotal = Math.round(total / 5);
const state = process.env.VQUIRA_BACKEND_STATE ?? path.dirname(process.env.VQUIRA_STORAGE_DIR ?? '');
const top = path.resolve(__dirname, '../../..');
const MESSAGES = '/rest/v1/chat_messages';
const ROUNDS = 20;
// Conversation 9 is Diego's and Elena's (company B): the others' texts there are refused for good.
const FORBIDDEN = THREAD(9);

// What a crash does to a part of the local backend; resolves once it answers again. Asynchronous, so that
// the browser goes on being driven meanwhile.
const restart = (part: 'gateway' | 'database') =>
  new Promise<void>((done, fail) => {
    const child = spawn(path.join(top, 'scripts/backend-restart'), [state, part], { stdio: 'inherit' });
    child.on('error', fail);
    child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`backend-restart ${part}: ${code}`))));
  });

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
  /** Queued where the backend refuses them for good. */
  refused: OutboxEntry[];
}

async function writer(name: string, email: string): Promise<Writer> {
  const chat = await chatAs(email, true);
  await chat.cacheStore.openCache(chat.profile.userId, chat.profile.institutionId);
  const { shell, state: s } = recordingShell(chat);
  return { name, chat, shell, rejected: () => s.rejected, queued: [], refused: [] };
}

// Every message of a conversation as a person's view loads it after a reload, oldest first.
async function view(chat: Chat, thread: string): Promise<ChatMessage[]> {
  const all: ChatMessage[] = [];
  let cursor: { created_at: string; id: string } | null = null;
  for (;;) {
    const page = await chat.messages.loadMessagePage(thread, 'all', cursor);
    all.unshift(...page.mensajes);
    const oldest = page.mensajes[0];
    if (!page.hayMas || !oldest) return all;
    cursor = { created_at: oldest.created_at, id: oldest.id };
  }
}

interface Sent {
  sender: string;
  thread: string;
  content: string;
}

/** Sent against stored, for one sender or all: every text is unique, so texts identify messages. */
function tally(sent: Sent[], stored: Sent[]) {
  const storedCount = new Map<string, number>();
  stored.forEach((m) => storedCount.set(m.content, (storedCount.get(m.content) ?? 0) + 1));
  const sentSet = new Set(sent.map((m) => m.content));
  const duplicates = [...storedCount.values()].reduce((n, c) => n + c - 1, 0);
  const lost = sent.filter((m) => !storedCount.has(m.content)).length;
  const unexpected = stored.filter((m) => !sentSet.has(m.content)).length;
  let reordered = 0;
  for (const key of new Set(sent.map((m) => `${m.sender}|${m.thread}`))) {
    const mine = (list: Sent[]) =>
      list.filter((m) => `${m.sender}|${m.thread}` === key).map((m) => m.content);
    const inStore = mine(stored);
    reordered += mine(sent).filter((content, i) => inStore[i] !== content).length;
  }
  return { sent: sent.length, stored: stored.length, duplicates, lost, unexpected, reordered };
}
const line = (t: ReturnType<typeof tally>) =>
  `sent ${t.sent}, stored ${t.stored}, duplicates ${t.duplicates}, lost ${t.lost}, reordered ${t.reordered}`;

describe('a working day of bad luck', () => {
  let bruno: PersonaEnNavegador | undefined;
  beforeAll(() => {
    if (!state) throw new Error('VQUIRA_BACKEND_STATE is not set');
  });
  afterAll(async () => {
    await bruno?.cerrar();
    await clearFaults().catch(() => undefined);
  });

  it('every message stored once, in order, and seen by every member', async () => {
    const threads = [0, 1, 2].map((i) => freshGroup([USER.ana, USER.carla, USER.bruno], `aguante ${i}`));
    const ana = await writer('ana', EMAIL.ana);
    const carla = await writer('carla', EMAIL.carla);
    // Bruno's own view is read through a data layer of his; his writing is all in the browser.
    const brunoReader = await chatAs(EMAIL.bruno, true);
    const interfaz = await PersonaEnNavegador.entrar(EMAIL.bruno);
    bruno = interfaz;
    const people = [ana, carla];
    const perWriter = Math.ceil((total - typedTotal) / people.length);
    const perRound = Math.max(1, Math.ceil(perWriter / ROUNDS));
    const typedPerRound = Math.max(1, Math.ceil(typedTotal / ROUNDS));
    const flush = (w: Writer) => w.chat.conversation.runOutboxFlush(w.shell);
    const write = (w: Writer, round: number) => {
      for (let i = 0; i < perRound && w.queued.length < perWriter; i += 1) {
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
    const refuse = (w: Writer, round: number) => {
      const entry = { id: crypto.randomUUID(), threadId: FORBIDDEN, content: `rechazo ${w.name} ${round}` };
      w.chat.cacheStore.addToOutbox(entry);
      w.refused.push(entry as OutboxEntry);
    };
    const type = async (round: number) => {
      for (let i = 0; i < typedPerRound && interfaz.escritos.length < typedTotal; i += 1) {
        const n = interfaz.escritos.length;
        await interfaz.escribir(threads[n % threads.length]!, `aguante bruno ${n} (ronda ${round})`);
      }
    };

    await armFaults();
    for (let round = 0; round < ROUNDS; round += 1) {
      people.forEach((w) => write(w, round));
      if (round === 3 || round === 12) people.forEach((w) => refuse(w, round));
      if (round === 5) await interfaz.sinRed(true);
      if (round === 8) await interfaz.sinRed(false);
      const carlaOffline = round >= 10 && round < 14;
      const sending = Promise.all([
        ...people.filter((w) => w !== carla || !carlaOffline).map(flush),
        type(round),
      ]);
      if (round === 4 || round === 15) {
        // While the flushes and the typing are under way; the restarted gateway has no faults armed.
        await restart('gateway');
        await sending;
        await armFaults();
      } else if (round === 8) {
        await restart('database');
        await sending;
      } else {
        await sending;
      }
    }

    await clearFaults();
    const draining = Date.now();
    const inStore = (contents: string[]) => {
      if (contents.length === 0) return true;
      const list = contents.map((c) => `'${c}'`).join(',');
      return (
        Number(sql(`select count(distinct content) from chat_messages where content in (${list})`)) ===
        contents.length
      );
    };
    // The page flushes on its own timer (every 15 s); the data layers are flushed here.
    for (let i = 0; i < 400; i += 1) {
      const writersDone = people.every((w) => w.chat.cacheStore.cacheSnapshot().queue.length === 0);
      if (writersDone && inStore(interfaz.escritos.map((e) => e.texto))) break;
      await Promise.all(people.map(flush));
      await new Promise((r) => setTimeout(r, 100));
    }
    const drainMs = Date.now() - draining;

    const stored: Sent[] = sql(
      `select sender_id || '|' || thread_id || '|' || content from chat_messages
        where thread_id in (${threads.map((t) => `'${t}'`).join(',')}) order by created_at, id`,
    )
      .split('\n')
      .filter(Boolean)
      .map((row) => {
        const [sender, thread, content] = row.split('|') as [string, string, string];
        return { sender, thread, content };
      });
    const sentBy = (w: Writer): Sent[] =>
      w.queued.map((e) => ({ sender: w.chat.profile.userId, thread: e.threadId, content: e.content }));
    const typed: Sent[] = interfaz.escritos.map((e) => ({
      sender: USER.bruno,
      thread: e.hilo,
      content: e.texto,
    }));
    const senders: [string, Sent[]][] = [
      ['ana (data layer)', sentBy(ana)],
      ['carla (data layer, offline a while)', sentBy(carla)],
      ['bruno (the interface in Chromium, offline a while)', typed],
    ];
    const all = tally(
      senders.flatMap(([, s]) => s),
      stored,
    );
    const refusedIds = people.map((w) => w.refused.map((e) => e.id).sort());
    const rejectedIds = people.map((w) =>
      w
        .rejected()
        .map((e) => e.id)
        .sort(),
    );
    for (const [name, sent] of senders) {
      const ids = new Set(sent.map((m) => m.sender));
      console.log(
        `soak: ${name}: ${line(
          tally(
            sent,
            stored.filter((m) => ids.has(m.sender)),
          ),
        )}`,
      );
    }
    console.log(
      `soak: all: ${line(all)}, refused for good ${refusedIds.flat().length} ` +
        `(rejected lists ${rejectedIds.flat().length}), drained in ${drainMs} ms`,
    );

    expect(all).toEqual({
      sent: all.sent,
      stored: all.sent,
      duplicates: 0,
      lost: 0,
      unexpected: 0,
      reordered: 0,
    });
    expect(people.map((w) => w.chat.cacheStore.cacheSnapshot().queue.length)).toEqual([0, 0]);
    expect(rejectedIds).toEqual(refusedIds);
    expect(
      sql(`select count(*) from chat_messages where thread_id = '${FORBIDDEN}' and content like 'rechazo %'`),
    ).toBe('0');
    const storedIds = (thread: string) =>
      sql(
        `select string_agg(id::text, ',' order by created_at, id) from chat_messages where thread_id = '${thread}'`,
      );
    for (const thread of threads) {
      for (const reader of [ana.chat, carla.chat, brunoReader]) {
        expect((await view(reader, thread)).map((m) => m.id).join(',')).toBe(storedIds(thread));
      }
      // Nothing left waiting or refused on the page.
      await expect.poll(() => interfaz.pendientesYRechazados(thread), { timeout: 15_000 }).toEqual([0, 0]);
    }
    // The page after a reload shows each conversation's newest messages, in stored order.
    await interfaz.recargar();
    for (const thread of threads) {
      const newest = stored
        .filter((m) => m.thread === thread)
        .map((m) => m.content)
        .slice(-5);
      await expect
        .poll(async () => (await interfaz.ultimos(thread)).slice(-5), { timeout: 15_000 })
        .toEqual(newest);
    }
  }, 900_000);
});
