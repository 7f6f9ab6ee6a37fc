import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConversationListShell } from '../../data/conversationList';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import {
  EMAIL,
  PROJECT_FARO,
  THREAD,
  USER,
  failRequests,
  freshDataLayer,
  recordRequests,
  signedInAs,
  sql,
} from './fixtures';
import { clearFaults, freshGroup, injectFault } from './chat';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

const restRequests = (seen: { url: string }[]) => seen.filter((r) => r.url.includes('/rest/v1/'));

describe('conversation list', () => {
  it('hides task chats but keeps their ids, shows archived ones on request, quiet ones last', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const memberIds = await ana.threads.listMemberThreadIds(ana.profile);
    expect(memberIds).toEqual(expect.arrayContaining([THREAD(5), THREAD(7)]));
    expect(new Set(memberIds).size).toBe(memberIds.length);

    const shown = (await ana.threads.listConversations(ana.profile, false)).map((t) => t.id);
    expect(shown).toEqual(expect.arrayContaining([THREAD(1), THREAD(2), THREAD(3), THREAD(4), THREAD(11)]));
    expect(shown).not.toContain(THREAD(5));
    expect(shown).not.toContain(THREAD(7));
    expect((await ana.threads.listConversations(ana.profile, true)).map((t) => t.id)).toContain(THREAD(7));

    // Bruno's chat with Diego has no messages yet: it comes after every chat that has some.
    const bruno = await signedInAs(EMAIL.bruno);
    const list = await bruno.threads.listConversations(bruno.profile, false);
    const times = list.map((t) => t.last_message_at);
    const firstQuiet = times.indexOf(null);
    expect(list.map((t) => t.id).indexOf(THREAD(10))).toBeGreaterThanOrEqual(firstQuiet);
    expect(times.slice(firstQuiet).every((t) => t === null)).toBe(true);
    const dated = times.slice(0, firstQuiet) as string[];
    expect(dated).toEqual([...dated].sort().reverse());
  });

  it('gives a member of no conversation an empty list after one request', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const nobody: SessionProfile = { ...ana.profile, userId: crypto.randomUUID() };
    const rec = recordRequests();
    expect(await ana.threads.listConversations(nobody, true)).toEqual([]);
    rec.restore();
    expect(restRequests(rec.seen)).toHaveLength(1);
  });

  it('titles personal chats by name, through the lookup for people out of sight, else the stored name', async () => {
    const carla = await signedInAs(EMAIL.carla);
    const personal = (id: string, contextId: string, name: string) =>
      ({ id, context_type: 'personal', context_id: contextId, name }) as ChatThread;
    const rec = recordRequests();
    const titles = await carla.threads.resolveConversationTitles(
      [
        personal('colleague', `${USER.ana}-${USER.carla}`, ''),
        // Elena works for another company and shares no conversation with Carla.
        personal('stranger', `${USER.carla}-${USER.elena}`, 'stored'),
        personal('unknown', `${USER.carla}-${crypto.randomUUID()}`, 'stored'),
        personal('broken', 'not-two-ids', 'kept'),
        { ...personal('group', `${USER.ana}-${USER.carla}`, 'Equipo'), context_type: 'project' },
      ],
      USER.carla,
    );
    rec.restore();
    expect(Object.fromEntries(titles)).toEqual({
      colleague: 'Ana Torres',
      stranger: 'Elena Vidal',
      unknown: 'stored',
      broken: 'kept',
      group: 'Equipo',
    });
    expect(rec.seen.filter((r) => r.url.includes('/rpc/lookup_user_institutions'))).toHaveLength(1);
  });
});

describe('read state', () => {
  it('shows a manual unread mark as at least 1 and clears it on the next read', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const { markRead, markUnread, loadUnreadCounts } = ana.readState;
    await markRead(THREAD(2), USER.ana);
    expect((await loadUnreadCounts(ana.profile)).get(THREAD(2))).toBeUndefined();

    await markUnread(THREAD(2), USER.ana);
    expect((await loadUnreadCounts(ana.profile)).get(THREAD(2))).toBe(1);

    // Two new messages and the mark: two, not three.
    const added = sql(`insert into chat_messages (thread_id, sender_id, sender_name, content)
         values ('${THREAD(2)}', '${USER.bruno}', 'Bruno Díaz', 'uno'), ('${THREAD(2)}', '${USER.bruno}', 'Bruno Díaz', 'dos')
         returning id`).split('\n');
    expect((await loadUnreadCounts(ana.profile)).get(THREAD(2))).toBe(2);
    sql(`delete from chat_messages where id in ('${added.join("','")}')`);

    await markRead(THREAD(2), USER.ana);
    expect((await loadUnreadCounts(ana.profile)).get(THREAD(2))).toBeUndefined();
    expect(
      sql(
        `select manually_unread from chat_read_state where thread_id = '${THREAD(2)}' and user_id = '${USER.ana}'`,
      ),
    ).toBe('f');
  });

  it('reads the other members’ read times only', async () => {
    sql(`insert into chat_read_state (thread_id, user_id, last_read_at) values ('${THREAD(2)}', '${USER.bruno}', '2026-12-02T10:00:00Z')
         on conflict (thread_id, user_id) do update set last_read_at = excluded.last_read_at`);
    const ana = await signedInAs(EMAIL.ana);
    await ana.readState.markRead(THREAD(2), USER.ana);
    const receipts = await ana.readState.loadReadReceipts(THREAD(2), USER.ana);
    expect([...receipts.keys()]).toEqual([USER.bruno]);
    expect(new Date(receipts.get(USER.bruno)!).toISOString()).toBe('2026-12-02T10:00:00.000Z');
  });
});

describe('archiving', () => {
  const projectActive = () => sql(`select active from app_projects where id = '${PROJECT_FARO}'`);
  const threadActive = () => sql(`select coalesce(active, true) from chat_threads where id = '${THREAD(4)}'`);

  it('archives and reopens a project chat together with its project', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const thread = (await ana.threads.getConversation(THREAD(4)))!;
    expect(thread.project_id).toBe(PROJECT_FARO);
    await ana.threads.setConversationActive(thread, false);
    expect([projectActive(), threadActive()]).toEqual(['f', 'f']);
    await ana.threads.setConversationActive({ ...thread, active: false }, true);
    expect([projectActive(), threadActive()]).toEqual(['t', 't']);
    expect(await ana.threads.getConversation(crypto.randomUUID())).toBeNull();
  });

  it('puts the project back when the conversation cannot be archived', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const thread = (await ana.threads.getConversation(THREAD(4)))!;
    const failing = failRequests(
      (url, method) => method === 'PATCH' && url.includes('/rest/v1/chat_threads'),
    );
    await expect(ana.threads.setConversationActive(thread, false)).rejects.toMatchObject({
      message: 'injected failure',
    });
    failing.restore();
    expect(failing.failed).toHaveLength(1);
    expect([projectActive(), threadActive()]).toEqual(['t', 't']);
  });
});

/** A shell that keeps what the refresh installs, with a cache store holding one snapshot. */
function recordingShell(
  profile: () => SessionProfile | null,
  openThreadId: string | null,
  cached: ChatThread[] = [],
) {
  const state = {
    threads: null as ChatThread[] | null,
    counts: null as Map<string, number> | null,
    titles: null as Map<string, string> | null,
    rejected: null as string[] | null,
    offline: null as boolean | null,
    closed: false,
    cachedMemberIds: null as string[] | null,
  };
  const snapshot = { threads: cached, rejected: ['refused-entry'] };
  const shell: ConversationListShell<string> = {
    profile,
    showArchived: () => false,
    openThreadId: () => openThreadId,
    cache: {
      setCachedThreads: (threads, memberIds) => {
        snapshot.threads = threads;
        state.cachedMemberIds = memberIds ?? null;
      },
      cacheSnapshot: () => snapshot,
    },
    setThreads: (t) => (state.threads = t),
    setUnreadCounts: (c) => (state.counts = c),
    setTitles: (t) => (state.titles = t),
    setRejected: (r) => (state.rejected = r),
    setOffline: (o) => (state.offline = o),
    closeConversation: () => (state.closed = true),
  };
  return { shell, state };
}

describe('list refresh', () => {
  it('installs the list, hands the member ids to the cache, zeroes the open chat and names chats afterwards', async () => {
    const ana = await signedInAs(EMAIL.ana);
    await ana.readState.markUnread(THREAD(2), USER.ana);
    await ana.readState.markUnread(THREAD(1), USER.ana);
    const { shell, state } = recordingShell(() => ana.profile, THREAD(2));
    await ana.conversationList.reloadConversationList(shell);
    expect(state.threads?.map((t) => t.id)).toContain(THREAD(2));
    expect(state.cachedMemberIds).toContain(THREAD(5)); // the task chat's cache survives
    expect(state.rejected).toEqual(['refused-entry']);
    expect(state.offline).toBe(false);
    expect(state.counts?.get(THREAD(2))).toBe(0);
    expect(state.counts?.get(THREAD(1))).toBeGreaterThanOrEqual(1);
    expect(state.titles?.get(THREAD(2))).toBe('Bruno Díaz');
    expect(state.closed).toBe(false);
    await ana.readState.markRead(THREAD(1), USER.ana);
    await ana.readState.markRead(THREAD(2), USER.ana);

    // An open task chat is not in the list: it is closed.
    const task = recordingShell(() => ana.profile, THREAD(5));
    await ana.conversationList.reloadConversationList(task.shell);
    expect(task.state.closed).toBe(true);
  });

  it('a reload that ends after a newer one leaves the newer list in place', async () => {
    const ana = await signedInAs(EMAIL.ana);
    const { shell, state } = recordingShell(() => ana.profile, null);
    // The first reload's list read is held back at the gateway; a group is made while it waits.
    await injectFault({
      path: '/rest/v1/chat_threads',
      method: 'GET',
      count: 1,
      action: 'delay',
      delay_ms: 1500,
    });
    const real = globalThis.fetch;
    let reached: () => void = () => undefined;
    const listRead = new Promise<void>((resolve) => (reached = resolve));
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      if (String(input instanceof Request ? input.url : input).includes('/rest/v1/chat_threads')) reached();
      return real(input, init);
    });
    const older = ana.conversationList.reloadConversationList(shell);
    await listRead;
    vi.restoreAllMocks();
    const group = freshGroup([USER.ana], 'recién hecho');
    await ana.conversationList.reloadConversationList(shell);
    expect(state.threads?.map((t) => t.id)).toContain(group);
    await older;
    expect(state.threads?.map((t) => t.id)).toContain(group);
    await clearFaults();
  });

  it('drops the results when the company changed meanwhile, and does nothing without a profile', async () => {
    const bruno = await signedInAs(EMAIL.bruno);
    let current: SessionProfile | null = bruno.profile;
    const { shell, state } = recordingShell(() => current, null);
    const running = bruno.conversationList.reloadConversationList(shell);
    current = bruno.account.switchCompany(bruno.profile, bruno.profile.institutions[1]!.institution_id);
    await running;
    expect(state).toMatchObject({ threads: null, counts: null, titles: null, offline: null });

    const none = recordingShell(() => null, null);
    const rec = recordRequests();
    await bruno.conversationList.reloadConversationList(none.shell);
    rec.restore();
    expect(rec.seen).toHaveLength(0);
  });

  it('shows the cached list and sets the offline flag when the backend cannot be reached', async () => {
    const { profile } = await signedInAs(EMAIL.ana);
    await freshDataLayer('http://127.0.0.1:9');
    const list = await import('../../data/conversationList');
    const cached = [{ id: THREAD(1) } as ChatThread];
    const { shell, state } = recordingShell(() => profile, null, cached);
    await list.reloadConversationList(shell);
    expect(state.threads).toEqual(cached);
    expect(state.offline).toBe(true);
    expect(state.titles).toBeNull();
  });
});
