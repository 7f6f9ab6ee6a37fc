// @vitest-environment node
// WhatsApp group links against the local backend: the assistant service's calls and how each failure
// is read, the link and people tables with their feeds, bridged messages arriving through realtime,
// and sends with their results (a retry keeps the key, nothing goes out twice). Node's own socket, as
// in the live tests.
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../data/messages';
import {
  chatAs,
  clearFaults,
  freshGroup,
  injectFault,
  recordCalls,
  recordingShell,
  seguimientoEnNode,
  until,
  type Chat,
} from './chat';
import { COMPANY_A, COMPANY_B, EMAIL, USER, sql } from './fixtures';
import { controlPrueba } from '../controlPrueba';
import { linkedGroup, waGroup, waPerson } from './whatsapp.fixtures';

const stops = seguimientoEnNode();

const WA = '/assistant/chat/whatsapp';

async function waAs(email: string) {
  const chat = await chatAs(email, true);
  return { ...chat, wa: await import('../../data/whatsapp') };
}

function ownMessage(thread: string, content = 'para el grupo'): string {
  return sql(`insert into chat_messages (thread_id, sender_id, sender_name, content)
              values ('${thread}', '${USER.ana}', 'Ana Torres', '${content}') returning id`);
}

describe('the group panel calls', () => {
  it('list the company groups, link, keep a paused link paused, and read every refusal as its kind', async () => {
    const ana = await waAs(EMAIL.ana);
    const { wa } = ana;
    const thread = freshGroup([USER.ana, USER.carla]);
    const jid = waGroup(COMPANY_A, 'Cocina <b>nueva</b>');
    const theirs = waGroup(COMPANY_B, 'De otra empresa');

    const listed = await wa.listWhatsAppGroups(COMPANY_A, thread);
    expect(listed.source).toBe('verified');
    expect(listed.groups).toContainEqual({ chat_id: jid, name: 'Cocina <b>nueva</b>' });
    expect(listed.groups.map((g) => g.chat_id)).not.toContain(theirs);

    expect(await wa.linkWhatsAppGroup(COMPANY_A, thread, jid)).toBe('active');
    const links = await wa.loadWhatsAppLinks([thread, freshGroup([USER.ana])]);
    expect([...links.values()]).toEqual([
      expect.objectContaining({ thread_id: thread, status: 'active', group_jid: jid }),
    ]);
    expect(await wa.loadWhatsAppLinks([])).toEqual(new Map());

    // A group whose admins paused the assistant stays paused when linked again.
    const paused = linkedGroup('paused', false);
    expect(await wa.linkWhatsAppGroup(COMPANY_A, paused.thread, paused.jid)).toBe('paused');

    const kindOf = (p: Promise<unknown>) =>
      p.then(
        () => 'ok',
        (e: unknown) => `${wa.whatsappErrorKind(e)} ${(e as Error).message}`,
      );
    const notMine = freshGroup([USER.carla]);
    const cases: [string, () => Promise<unknown>, string, Parameters<typeof injectFault>[0]?][] = [
      [
        '503 to the group list',
        () => wa.listWhatsAppGroups(COMPANY_A, thread),
        'unavailable whatsapp-503',
        {
          path: `${WA}/groups`,
          count: -1,
          action: 'status',
          status: 503,
        },
      ],
      ['a conversation of others', () => wa.listWhatsAppGroups(COMPANY_A, notMine), 'forbidden whatsapp-403'],
      [
        "another company's group",
        () => wa.linkWhatsAppGroup(COMPANY_A, paused.thread, theirs),
        'error whatsapp-404',
      ],
      [
        'a 500 on unlink',
        () => wa.unlinkWhatsAppGroup(COMPANY_A, thread),
        'error whatsapp-500',
        {
          path: `${WA}/links/`,
          count: -1,
          action: 'status',
          status: 500,
        },
      ],
      [
        'a dropped connection',
        () => wa.listWhatsAppGroups(COMPANY_A, thread),
        'error whatsapp-0',
        {
          path: `${WA}/groups`,
          count: -1,
          action: 'drop',
        },
      ],
    ];
    for (const [what, call, expected, fault] of cases) {
      if (fault) await injectFault(fault);
      expect(await kindOf(call()), what).toBe(expected);
      await clearFaults();
    }
    expect(sql(`select status from chat_whatsapp_links where thread_id = '${paused.thread}'`)).toBe('paused');

    await wa.unlinkWhatsAppGroup(COMPANY_A, thread);
    expect((await wa.loadWhatsAppLinks([thread])).get(thread)?.status).toBe('unlinked');
  });

  it('give the people with their phone numbers, and without them when the service is down', async () => {
    const ana = await waAs(EMAIL.ana);
    const { thread, link } = linkedGroup();
    const marta = waPerson(link, '<img src=x onerror=alert(1)>\u0007Marta', '+34600999888');
    const nameless = waPerson(link, null);

    const people = await ana.wa.loadWhatsAppPeople(COMPANY_A, thread, link);
    expect(people.map((p) => [p.id, p.display_name, p.phone_e164])).toEqual([
      [marta, '<img src=x onerror=alert(1)>\u0007Marta', '+34600999888'],
      [nameless, null, null],
    ]);

    await injectFault({ path: `${WA}/links/`, count: -1, action: 'status', status: 503 });
    const withoutPhones = await ana.wa.loadWhatsAppPeople(COMPANY_A, thread, link);
    expect(withoutPhones.map((p) => [p.id, p.phone_e164])).toEqual([
      [marta, null],
      [nameless, null],
    ]);
    // Only the table read failing is an error.
    await injectFault({ path: '/rest/v1/chat_whatsapp_people', count: -1, action: 'status', status: 500 });
    await expect(ana.wa.loadWhatsAppPeople(COMPANY_A, thread, link)).rejects.toBeTruthy();

    // Diego of the other company reads none of it.
    const diego = await waAs(EMAIL.diego);
    expect(await diego.wa.loadWhatsAppLinks([thread])).toEqual(new Map());
  });

  it('follow changes of links and people through their feeds', async () => {
    const ana = await waAs(EMAIL.ana);
    const { thread, link } = linkedGroup();
    let links = 0;
    let people = 0;
    stops.push(ana.realtime.watchWhatsAppLinks(() => links++));
    stops.push(ana.realtime.watchWhatsAppPeople(link, () => people++));
    await until(
      () => ana.client.backendClient().getChannels(),
      (chs) => chs.length >= 2 && chs.every((c) => c.state === 'joined'),
    );
    sql(`update chat_whatsapp_links set status = 'paused' where id = '${link}'`);
    waPerson(link, 'Nueva');
    expect(
      await until(
        () => links,
        (n) => n > 0,
      ),
    ).toBeGreaterThan(0);
    expect(
      await until(
        () => people,
        (n) => n > 0,
      ),
    ).toBeGreaterThan(0);
    expect(thread).toBeTruthy();
  });
});

describe('bridged messages', () => {
  it('arrive through realtime as the derived sender; a claim of WhatsApp by anyone else is ordinary', async () => {
    const carla = await waAs(EMAIL.carla);
    const { thread, link } = linkedGroup();
    const marta = waPerson(link, 'Marta Cliente', '+34600999888');
    const view = await follow(carla, thread);

    const posted = await controlPrueba('POST', 'whatsapp/inbound', {
      thread_id: thread,
      person_id: marta,
      content: 'Hola desde WhatsApp',
    });
    expect(posted.status).toBe(201);
    const arrived = await until(
      () => view.state.messages,
      (ms) => ms.some((m) => m.content === 'Hola desde WhatsApp'),
    );
    const bridged = arrived.find((m) => m.content === 'Hola desde WhatsApp')!;
    const { wa } = carla;
    expect(wa.isBridgedMessage(bridged)).toBe(true);

    const impostor: ChatMessage = { ...bridged, sender_id: USER.ana, sender_name: 'Ana Torres' };
    expect(wa.isBridgedMessage(impostor)).toBe(false);
    expect(wa.bridgedSenderName(impostor, [], [])).toBe('Ana Torres');
    expect(wa.isBridgedMessage({ ...bridged, metadata: { ...bridged.metadata, source: 'velmo' } })).toBe(
      false,
    );
    expect(wa.isBridgedMessage({ ...bridged, metadata: { source: 'whatsapp' } })).toBe(false);

    // The name: the recognised user, else the person's name, else the phone, else what the message says.
    const people = await wa.loadWhatsAppPeople(COMPANY_A, thread, link);
    const users = [{ id: USER.carla, name: 'Carla Ruiz' }];
    const base = people[0]!;
    const names: [string, typeof people, string | null][] = [
      ['recognised', [{ ...base, sw_user_id: USER.carla }], 'Carla Ruiz'],
      ['known by name', [base], 'Marta Cliente'],
      ['known by phone', [{ ...base, display_name: null }], '+34600999888'],
      ['not among the people', [], 'Marta Cliente'],
      ['nothing known', [], bridged.sender_name],
    ];
    for (const [what, list, expected] of names) {
      const message =
        what === 'nothing known'
          ? {
              ...bridged,
              metadata: { ...bridged.metadata!, whatsapp: { person_id: marta, display_name: null } },
            }
          : bridged;
      expect(wa.bridgedSenderName(message, list, users), what).toBe(expected);
    }

    // No active link, no bridging.
    sql(`update chat_whatsapp_links set status = 'paused' where id = '${link}'`);
    const refused = await controlPrueba('POST', 'whatsapp/inbound', {
      thread_id: thread,
      person_id: marta,
      content: 'x',
    });
    expect(refused.status).toBe(404);
  });
});

/** Opens the conversation in a recording shell and follows it, as the live tests do. */
async function follow(chat: Chat, threadId: string) {
  const view = recordingShell(chat);
  view.shell.serie.abrir(threadId);
  await chat.conversation.openConversation(view.shell, { id: threadId }, false);
  const following = chat.following.followConversation(view.shell, threadId);
  stops.push(following.stop);
  await until(
    () => chat.client.backendClient().getChannels(),
    (chs) => chs.length >= 4 && chs.every((c) => c.state === 'joined'),
  );
  return view;
}

describe('sending to the group', () => {
  it('maps each answer to its result', async () => {
    const ana = await waAs(EMAIL.ana);
    const announced = linkedGroup();
    const waiting = linkedGroup('active', false);
    const paused = linkedGroup('paused');
    const cases: [string, string, Parameters<typeof injectFault>[0] | null, string][] = [
      ['announced link', announced.thread, null, 'sent'],
      ['not announced yet', waiting.thread, null, 'pending'],
      ['paused link (409)', paused.thread, null, 'failed'],
      [
        'server error',
        announced.thread,
        { path: `${WA}/send`, count: -1, action: 'status', status: 500 },
        'failed',
      ],
      ['dropped connection', announced.thread, { path: `${WA}/send`, count: -1, action: 'drop' }, 'failed'],
    ];
    for (const [what, thread, fault, expected] of cases) {
      if (fault) await injectFault(fault);
      const seen: ReadonlyMap<string, string>[] = [];
      const sends = new ana.wa.WhatsAppSends((s) => seen.push(s));
      const id = ownMessage(thread);
      expect(await sends.send(COMPANY_A, thread, 'message', id), what).toBe(expected);
      expect(sends.stateOf(id), what).toBe(expected);
      expect(seen.at(-1)?.get(id), what).toBe(expected);
      await clearFaults();
    }

    const answers: [unknown, string][] = [
      [{ status: 'sent' }, 'sent'],
      [{ status: 'queued' }, 'pending'],
      [{ status: 'sending' }, 'pending'],
      [{ status: 'ambiguous' }, 'ambiguous'],
      [{ status: 'rejected' }, 'failed'],
      [{}, 'failed'],
      [null, 'failed'],
      ['sent', 'failed'],
    ];
    for (const [answer, state] of answers)
      expect(ana.wa.sendStateOf(answer), JSON.stringify(answer)).toBe(state);
  });

  it('retries with the same key and never sends one source twice at once', async () => {
    const ana = await waAs(EMAIL.ana);
    const { thread } = linkedGroup();
    const id = ownMessage(thread);
    const sends = new ana.wa.WhatsAppSends(() => undefined);
    const rec = recordCalls();

    await injectFault({ path: `${WA}/send`, count: 1, action: 'status', status: 500 });
    expect(await sends.send(COMPANY_A, thread, 'message', id)).toBe('failed');
    expect(await sends.send(COMPANY_A, thread, 'message', id)).toBe('sent');
    // A double click while one is on its way sends nothing more.
    const [again, twice] = await Promise.all([
      sends.send(COMPANY_A, thread, 'message', id),
      sends.send(COMPANY_A, thread, 'message', id),
    ]);
    rec.restore();
    expect([again, twice]).toEqual(['sent', null]);

    const bodies = rec.seen.filter((r) => r.url.endsWith(`${WA}/send`));
    expect(bodies).toHaveLength(3);
    expect(
      sql(
        `select count(*) || ' ' || min(idempotency_key) from velmo_platform.whatsapp_sends where source_id = '${id}'`,
      ),
    ).toBe(`1 ${id}`);
    expect(sql(`select metadata->>'whatsapp_sent' from chat_messages where id = '${id}'`)).toBe('true');
  });
});
