import { describe, expect, it } from 'vitest';
import { isBefore, mergeReloaded } from '../data/conversation';
import { pairCursorFilter, quoteFilterValue, type ChatMessage } from '../data/messages';
import { flushOutbox, isPermanentRejection } from '../data/outbox';
import { isReactable } from '../data/reactions';
import { asUserEvent, reactionChangeConcerns, throttle } from '../data/realtime';
import { firstChars, isChatCommand, replyQuote } from '../data/sending';

const msg = (id: string, created_at: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  thread_id: 't',
  sender_id: 'u',
  sender_name: 'U',
  message_type: 'text',
  content: id,
  metadata: null,
  created_at,
  ...extra,
});

describe('filter values and cursors', () => {
  it.each([
    ['2026-01-01T00:00:00+00:00', '"2026-01-01T00:00:00+00:00"'],
    ['a"b"c', '"abc"'],
    ['', '""'],
  ])('quotes %j as %j', (value, quoted) => expect(quoteFilterValue(value)).toBe(quoted));

  it('builds the pair cursor as "older, or same time and smaller id"', () => {
    expect(pairCursorFilter({ created_at: 't"1', id: 'x' })).toBe(
      'created_at.lt."t1",and(created_at.eq."t1",id.lt."x")',
    );
  });
});

describe('chat commands', () => {
  it.each([
    ['/ask what', true],
    ['  /ASK', true],
    ['/celebrate', true],
    ['/celebrar\tnow', true],
    ['/up', true],
    ['/nudge @ana', true],
    ['/asked', false],
    ['/upload', false],
    ['hello /up', false],
    ['/other', false],
    ['', false],
  ])('%j is a command: %s', (text, command) => expect(isChatCommand(text)).toBe(command));
});

describe('permanent rejections', () => {
  it.each([
    [{ status: 403, message: 'x' }, true],
    [{ status: 422 }, true],
    [{ status: 500, code: '42501' }, true],
    [{ code: 'PGRST116' }, true],
    [{ code: '23505' }, false],
    [{ status: 503, message: 'injected fault' }, false],
    [{ status: 0, message: 'TypeError: fetch failed' }, false],
    [new Error('boom'), false],
    [null, false],
  ])('%j → %s', (error, permanent) => expect(isPermanentRejection(error)).toBe(permanent));
});

describe('flushOutbox', () => {
  const entries = ['A', 'B', 'C'].map((content) => ({ id: content, content }));

  async function flush(fail: Record<string, unknown>, queue = entries) {
    const sent: string[] = [];
    const rejected: string[] = [];
    const attempted: string[] = [];
    const complete = await flushOutbox(
      queue,
      (e) => {
        attempted.push(e.id);
        return e.id in fail ? Promise.reject(fail[e.id]) : Promise.resolve();
      },
      (e) => sent.push(e.id),
      (e) => rejected.push(e.id),
    );
    return { complete, sent, rejected, attempted };
  }

  it.each([
    ['a permanent refusal goes on', { B: { status: 403 } }, true, ['A', 'B', 'C'], ['B']],
    ['a network failure stops', { A: { message: 'TypeError: fetch failed' } }, false, [], []],
    ['a transient server failure stops', { B: { status: 503, code: 'X' } }, false, ['A'], []],
  ])('%s', async (_name, fail, complete, sent, rejected) => {
    const r = await flush(fail);
    expect(r).toMatchObject({ complete, sent, rejected });
  });

  it('rejects a queued command without trying to send it', async () => {
    const r = await flush({}, [
      { id: '1', content: ' /celebrate' },
      { id: '2', content: 'text' },
    ]);
    expect(r).toEqual({ complete: true, sent: ['1', '2'], rejected: ['1'], attempted: ['2'] });
  });
});

describe('texts cut to a length', () => {
  it('never splits a character, and quotes 200 of them', () => {
    expect(firstChars('ab😀c', 3)).toBe('ab😀');
    const long = msg('m', 'x', { content: '😀'.repeat(250), sender_name: 'Ana' });
    const quote = replyQuote(long);
    expect(Array.from(quote.content)).toHaveLength(200);
    expect(quote).toMatchObject({ message_id: 'm', sender_name: 'Ana', message_type: 'text' });
  });
});

describe('reloaded list', () => {
  const page = [msg('p1', '2026-01-01T10:00:00Z'), msg('p2', '2026-01-01T11:00:00Z')];

  it('keeps earlier pages and queued local copies, drops what the page replaces', () => {
    const current = [
      msg('old', '2026-01-01T09:00:00Z'),
      msg('a-tie', '2026-01-01T10:00:00Z'), // same time, smaller id than p1: older
      msg('p1', '2026-01-01T10:00:00Z'),
      msg('gone', '2026-01-01T10:30:00Z'), // deleted elsewhere: the page no longer has it
      msg('other', '2026-01-01T09:00:00Z', { thread_id: 'elsewhere' }),
      msg('q', '2026-01-01T12:00:00Z', { metadata: { pending: true } }),
      msg('sent', '2026-01-01T12:00:00Z', { metadata: { pending: true } }),
    ];
    expect(mergeReloaded(current, page, 't', new Set(['q'])).map((m) => m.id)).toEqual([
      'old',
      'a-tie',
      'p1',
      'p2',
      'q',
    ]);
  });

  it('an empty page empties the list', () => {
    expect(mergeReloaded(page, [], 't', new Set())).toEqual([]);
  });

  it('orders by time, then id', () => {
    expect(isBefore(msg('b', '2026-01-01T10:00:00Z'), msg('a', '2026-01-01T10:00:00.001Z'))).toBe(true);
    expect(isBefore(msg('b', '2026-01-01T10:00:00Z'), msg('a', '2026-01-01T10:00:00+00:00'))).toBe(false);
  });
});

describe('realtime payloads', () => {
  it.each([
    [{ tipo: 'te_sacaron', thread_id: 't' }, true],
    [{ tipo: 'chat_reactivado', thread_id: 't', extra: 1 }, true],
    [{ tipo: 'otro', thread_id: 't' }, false],
    [{ tipo: 'chat_borrado', thread_id: 5 }, false],
    [{ tipo: 'chat_borrado' }, false],
    [null, false],
  ])('user event %j accepted: %s', (payload, accepted) =>
    expect(asUserEvent(payload) !== null).toBe(accepted),
  );

  it.each([
    ['insert here', { eventType: 'INSERT', new: { thread_id: 't' }, old: {} }, true],
    ['insert elsewhere', { eventType: 'INSERT', new: { thread_id: 'x' }, old: {} }, false],
    ['delete with the row', { eventType: 'DELETE', new: {}, old: { id: 'r9', thread_id: 't' } }, true],
    ['delete, only a loaded id', { eventType: 'DELETE', new: {}, old: { id: 'r1' } }, true],
    ['delete, only an unknown id', { eventType: 'DELETE', new: {}, old: { id: 'r9' } }, false],
  ])('reaction change: %s', (_name, change, concerns) =>
    expect(reactionChangeConcerns('t', change, new Set(['r1']))).toBe(concerns),
  );

  it('throttles to one per 1.5 s', () => {
    let now = 0;
    const due = throttle(1500, () => now);
    const fired = [0, 100, 1500, 1501, 2000, 3001, 3002].filter((t) => ((now = t), due()));
    expect(fired).toEqual([0, 1501, 3002]);
  });
});

describe('reactable messages', () => {
  it.each([
    ['text', 'a', true],
    ['image', 'a', true],
    ['system', 'a', false],
    ['task', 'a', false],
    ['taskReactivated', 'a', false],
    ['ai_ask_combined', 'a', false],
    ['text', 'synthetic_task_1', false],
  ] as const)('%s %s → %s', (type, id, ok) => expect(isReactable({ id, message_type: type })).toBe(ok));
});
