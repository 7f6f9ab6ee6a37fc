// Sending through faults the gateway's test mode injects: refused, dropped, failing and slow requests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OutboxEntry } from '../../data/messages';
import {
  chatAs,
  clearFaults,
  freshGroup,
  injectFault,
  pushesFor,
  recordCalls,
  recordingShell,
  until,
  type Chat,
} from './chat';
import { EMAIL, THREAD, USER, sql } from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(async () => {
  await clearFaults();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

const MESSAGES = '/rest/v1/chat_messages';
const stored = (id: string) => sql(`select count(*) from chat_messages where id = '${id}'`);

async function queued(chat: Chat, entries: Omit<OutboxEntry, 'id'>[]) {
  await chat.cacheStore.openCache(chat.profile.userId, chat.profile.institutionId);
  const made = entries.map((e) => ({ ...e, id: crypto.randomUUID() }));
  made.forEach((e) => chat.cacheStore.addToOutbox(e));
  return made;
}
const queueIds = (chat: Chat) => chat.cacheStore.cacheSnapshot().queue.map((e) => e.id);

describe('sending the draft', () => {
  it('keeps the message id across a failed attempt and makes a new one after an edit', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const { shell, state, type } = recordingShell(ana);
    shell.serie.abrir(thread);

    type('primero');
    await injectFault({ path: MESSAGES, method: 'POST', count: 1, action: 'status', status: 503 });
    await ana.conversation.sendDraft(shell);
    expect(state.notices).toEqual(['errorUnexpected']);
    const kept = state.draftId!;
    expect(state.composer).toBe('primero');
    await ana.conversation.sendDraft(shell);
    expect(stored(kept)).toBe('1');
    expect(state.messages.map((m) => m.id)).toEqual([kept]);
    expect([state.composer, state.draftId, state.listReloads]).toEqual(['', null, 1]);

    type('segundo');
    await injectFault({ path: MESSAGES, method: 'POST', count: 1, action: 'status', status: 503 });
    await ana.conversation.sendDraft(shell);
    const failed = state.draftId!;
    type('segundo!');
    await ana.conversation.sendDraft(shell);
    expect(stored(failed)).toBe('0');
    expect(state.messages.map((m) => m.content)).toEqual(['primero', 'segundo!']);
  });

  it('queues the text with a pending local copy when the network fails, and the flush sends it once', async () => {
    const ana = await chatAs(EMAIL.ana);
    await ana.cacheStore.openCache(ana.profile.userId, ana.profile.institutionId);
    const thread = freshGroup([USER.ana, USER.carla]);
    const { shell, state, type } = recordingShell(ana);
    shell.serie.abrir(thread);
    type('  sin red ');
    await injectFault({ path: MESSAGES, method: 'POST', count: 1, action: 'drop' });
    await ana.conversation.sendDraft(shell);
    const [entry] = ana.cacheStore.cacheSnapshot().queue;
    expect(entry).toMatchObject({ threadId: thread, content: '  sin red ' });
    expect(state.messages).toMatchObject([{ id: entry!.id, metadata: { pending: true } }]);
    expect([state.offline, state.composer, state.draftId, state.notices]).toEqual([true, '', null, []]);

    await ana.conversation.runOutboxFlush(shell);
    expect(stored(entry!.id)).toBe('1');
    expect(sql(`select content from chat_messages where id = '${entry!.id}'`)).toBe('sin red');
    expect([queueIds(ana), state.offline, state.listReloads]).toEqual([[], false, 1]);
    expect(
      await until(
        () => pushesFor(entry!.id),
        (p) => p.length === 1,
      ),
    ).toHaveLength(1);
  });

  it('a resend after a lost answer pushes no second notice', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana, USER.carla]);
    const id = crypto.randomUUID();
    await ana.sending.sendTextMessage(ana.profile, thread, 'una vez', null, id);
    await until(
      () => pushesFor(id),
      (p) => p.length === 1,
    );
    await ana.sending.sendTextMessage(ana.profile, thread, 'una vez', null, id);
    await new Promise((r) => setTimeout(r, 300));
    expect(await pushesFor(id)).toHaveLength(1);
  });
});

describe('the outbox flush', () => {
  it('sends A and C and rejects B when the backend refuses B for good', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    // Conversation 9 is Diego's and Elena's: Ana may not write there.
    const [a, b, c] = await queued(ana, [
      { threadId: thread, content: 'A' },
      { threadId: THREAD(9), content: 'B' },
      { threadId: thread, content: 'C' },
    ]);
    const { shell, state } = recordingShell(ana);
    await ana.conversation.runOutboxFlush(shell);
    expect([stored(a!.id), stored(b!.id), stored(c!.id)]).toEqual(['1', '0', '1']);
    expect(queueIds(ana)).toEqual([]);
    expect(state.rejected.map((e) => e.id)).toEqual([b!.id]);
    expect(state.notices).toEqual(['send_rejected']);
    expect([state.offline, state.listReloads]).toEqual([false, 1]);
  });

  it.each([
    ['a dropped connection', { action: 'drop' as const }],
    ['a failure outside the permanent list', { action: 'status' as const, status: 503 }],
  ])('stops at %s and keeps the rest queued', async (_name, fault) => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    const entries = await queued(ana, [
      { threadId: thread, content: 'A' },
      { threadId: thread, content: 'B' },
    ]);
    await injectFault({ path: MESSAGES, method: 'POST', count: 1, ...fault });
    const { shell, state } = recordingShell(ana);
    await ana.conversation.runOutboxFlush(shell);
    expect(queueIds(ana)).toEqual(entries.map((e) => e.id));
    expect(sql(`select count(*) from chat_messages where thread_id = '${thread}'`)).toBe('0');
    expect([state.rejected, state.offline, state.listReloads]).toEqual([[], true, 0]);
  });

  it('rejects a queued chat command without a request; skips while a flush runs', async () => {
    const ana = await chatAs(EMAIL.ana);
    const thread = freshGroup([USER.ana]);
    const [command] = await queued(ana, [{ threadId: thread, content: '/celebrate' }]);
    const { shell, state } = recordingShell(ana);
    shell.flushing.current = true;
    await ana.conversation.runOutboxFlush(shell);
    expect(queueIds(ana)).toEqual([command!.id]);
    shell.flushing.current = false;

    const rec = recordCalls();
    await ana.conversation.runOutboxFlush(shell);
    rec.restore();
    expect(rec.seen.filter((r) => r.url.includes(MESSAGES))).toEqual([]);
    expect(state.rejected.map((e) => e.id)).toEqual([command!.id]);
    expect(queueIds(ana)).toEqual([]);
  });

  it('soak: every message stored exactly once, in queue order, through cuts, 5xx and slow answers', async () => {
    const total = Number(process.env.VQUIRA_SOAK_MESSAGES ?? 300);
    const ana = await chatAs(EMAIL.ana);
    const threads = [freshGroup([USER.ana]), freshGroup([USER.ana]), freshGroup([USER.ana])];
    const entries = await queued(
      ana,
      Array.from({ length: total }, (_, i) => ({ threadId: threads[i % 3]!, content: `soak ${i}` })),
    );
    for (const fault of [
      { action: 'drop' as const },
      { action: 'status' as const, status: 503 },
      { action: 'status' as const, status: 500 },
      { action: 'delay' as const, delay_ms: 40 },
    ]) {
      await injectFault({ path: MESSAGES, count: -1, probability: 0.04, ...fault });
    }
    const { shell, state } = recordingShell(ana);
    let flushes = 0;
    while (ana.cacheStore.cacheSnapshot().queue.length > 0 && flushes < total * 2) {
      await ana.conversation.runOutboxFlush(shell);
      flushes++;
    }
    await clearFaults();
    expect(queueIds(ana)).toEqual([]);
    expect(state.rejected).toEqual([]);
    for (const thread of threads) {
      const rows = sql(
        `select string_agg(id::text, ',' order by created_at, id) from chat_messages where thread_id = '${thread}'`,
      ).split(',');
      expect(rows).toEqual(entries.filter((e) => e.threadId === thread).map((e) => e.id));
    }
    console.log(`soak: ${total} messages, ${flushes} flushes, each stored once in queue order`);
  }, 120_000);
});
