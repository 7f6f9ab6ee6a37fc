// @vitest-environment node
// Two people (or one person on two devices) signed in side by side, each with their own client,
// session storage and realtime socket, against the local backend. Node's own WebSocket and events:
// the page's socket needs nothing of the document. Node 20 has no WebSocket of its own: the page gets
// the one every browser has from the ws package.
import { describe, expect, it } from 'vitest';
import {
  chatAs,
  freshGroup,
  injectFault,
  recordCalls,
  recordingShell,
  seguimientoEnNode,
  until,
  type Chat,
} from './chat';
import { EMAIL, USER, sql } from './fixtures';

const stops = seguimientoEnNode();

const settle = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Opens the conversation in a recording shell and follows it; resolves once its channels are joined. */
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
  return { ...view, following };
}

describe('the open conversation follows changes made elsewhere', () => {
  it('reloads on each message event and marks read once, 250 ms after the last of a burst', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await chatAs(EMAIL.ana, true);
    const carla = await chatAs(EMAIL.carla, true);
    const view = await follow(carla, thread);

    const sent = await ana.sending.sendTextMessage(ana.profile, thread, 'hola Carla');
    await until(
      () => view.state.messages,
      (ms) => ms.some((m) => m.id === sent.id),
    );
    expect(view.state.messages.map((m) => m.content)).toEqual(['hola Carla']);
    await settle(400);

    // A reload takes its load token the moment the event arrives: that is when each one starts.
    const reloads: number[] = [];
    const pedido = view.shell.serie.pedido.bind(view.shell.serie);
    view.shell.serie.pedido = (id) => (reloads.push(performance.now()), pedido(id));
    const rec = recordCalls();
    sql(`insert into chat_messages (thread_id, sender_id, content)
         select '${thread}', '${USER.ana}', 'r' || i from generate_series(1, 3) i`);
    await until(
      () => view.state.messages.length,
      (n) => n === 4,
    );
    await settle(600);
    rec.restore();
    const marks = rec.seen.filter((r) => r.method === 'POST' && r.url.includes('/chat_read_state'));
    expect(reloads).toHaveLength(3);
    expect(marks).toHaveLength(1);
    expect(marks[0]!.at - reloads.at(-1)!).toBeGreaterThanOrEqual(245);
    expect(
      sql(`select count(*) from chat_read_state where thread_id = '${thread}' and user_id = '${USER.carla}'`),
    ).toBe('1');
  });

  it('refreshes reactions added and removed by another person', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const ana = await chatAs(EMAIL.ana, true);
    const carla = await chatAs(EMAIL.carla, true);
    const message = await carla.sending.sendTextMessage(carla.profile, thread, 'reaccioná');
    const view = await follow(carla, thread);

    await ana.reactions.toggleReaction(ana.profile, message, '🎉');
    await until(
      () => view.state.reactions,
      (rows) => rows.length === 1,
    );
    expect(view.state.reactions[0]).toMatchObject({ message_id: message.id, emoji: '🎉', user_id: USER.ana });
    await ana.reactions.toggleReaction(ana.profile, message, '🎉');
    expect(
      await until(
        () => view.state.reactions,
        (rows) => rows.length === 0,
      ),
    ).toEqual([]);
  });

  it('shows who types, at most once per 1.5 s, never the own name', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const anaHere = await chatAs(EMAIL.ana, true);
    const anaThere = await chatAs(EMAIL.ana, true);
    const carla = await chatAs(EMAIL.carla, true);
    const [here, there, carlaView] = [
      await follow(anaHere, thread),
      await follow(anaThere, thread),
      await follow(carla, thread),
    ];
    for (let i = 0; i < 20; i++) {
      there.following.typing();
      await settle(50);
    }
    await until(
      () => carlaView.state.typed,
      (t) => t.length >= 1,
    );
    await settle(300);
    expect(carlaView.state.typed).toEqual([anaHere.profile.displayName]);
    expect(here.state.typed).toEqual([]);
    expect(there.state.typed).toEqual([]);
  });
});

describe('the user channel', () => {
  it('closes the open conversation only for removal, deletion and archive; ignores unknown kinds', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const carla = await chatAs(EMAIL.carla, true);
    const { shell, state } = recordingShell(carla);
    shell.serie.abrir(thread);
    stops.push(carla.following.followSession(shell));
    const heard: string[] = [];
    stops.push(carla.realtime.watchUserEvents(USER.carla, (e) => heard.push(e.tipo)));
    await until(
      () => carla.client.backendClient().getChannels(),
      (chs) => chs.length === 3 && chs.every((c) => c.state === 'joined'),
    );
    const joinedReloads = state.listReloads;

    const emit = (tipo: string) =>
      sql(`select velmo_realtime.emit_user_event('${USER.carla}', '${tipo}', '${thread}')`);
    emit('otro');
    emit('chat_reactivado');
    await until(
      () => heard,
      (h) => h.length >= 1,
    );
    await until(
      () => state.listReloads,
      (n) => n > joinedReloads,
    );
    expect(heard).toEqual(['chat_reactivado']);
    expect(shell.serie.activo).toBe(thread);

    sql(`delete from chat_thread_members where thread_id = '${thread}' and user_id = '${USER.carla}'`);
    await until(
      () => shell.serie.activo,
      (open) => open === null,
    );
    expect(heard).toEqual(['chat_reactivado', 'te_sacaron']);
  });

  it('opens nothing when unsubscribed before the session was read', async () => {
    const carla = await chatAs(EMAIL.carla, true);
    const client = carla.client.backendClient();
    carla.realtime.watchUserEvents(USER.carla, () => undefined)();
    await settle(300);
    expect(client.getChannels()).toEqual([]);

    const stop = carla.realtime.watchUserEvents(USER.carla, () => undefined);
    await until(
      () => client.getChannels().length,
      (n) => n === 1,
    );
    stop();
    expect(client.getChannels()).toEqual([]);
  });
});

describe('a socket that was down', () => {
  it('loads what changed meanwhile: the list and the open conversation', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const carla = await chatAs(EMAIL.carla, true);
    const view = await follow(carla, thread);
    stops.push(carla.following.followSession(view.shell));
    const client = carla.client.backendClient();
    const joined = async () => {
      const chs = await until(
        () => client.getChannels(),
        (chs) => chs.length === 6 && chs.every((c) => c.state === 'joined'),
        15000,
      );
      expect(chs.map((c) => c.state)).toEqual(Array(6).fill('joined'));
    };
    await joined();
    const reloads = view.state.listReloads;

    // The connection drops as a network would drop it; the library waits a second before it connects
    // again. What is written meanwhile is delivered to nobody on this socket.
    const socket = (
      client.realtime as unknown as { socketAdapter: { getSocket(): { conn: WebSocket } } }
    ).socketAdapter.getSocket().conn;
    socket.close(4000, 'dropped');
    await until(
      () => client.getChannels(),
      (chs) => chs.every((c) => c.state !== 'joined'),
    );
    freshGroup([USER.ana, USER.carla], 'mientras tanto');
    sql(
      `insert into chat_messages (thread_id, sender_id, content) values ('${thread}', '${USER.ana}', 'sin socket')`,
    );
    await settle(300);
    expect(view.state.listReloads).toBe(reloads);
    expect(view.state.messages.map((m) => m.content)).not.toContain('sin socket');

    await joined();
    const shown = await until(
      () => view.state.messages,
      (ms) => ms.some((m) => m.content === 'sin socket'),
    );
    expect(shown.map((m) => m.content)).toContain('sin socket');
    expect(
      await until(
        () => view.state.listReloads,
        (n) => n > reloads,
      ),
    ).toBeGreaterThan(reloads);
  });
});

describe('reactions', () => {
  it('toggles: the same emoji twice leaves no row; refuses bad emoji and messages before any request', async () => {
    const ana = await chatAs(EMAIL.ana, true);
    const thread = freshGroup([USER.ana]);
    const message = await ana.sending.sendTextMessage(ana.profile, thread, 'hola');
    const rows = () => sql(`select count(*) from chat_message_reactions where message_id = '${message.id}'`);
    await ana.reactions.toggleReaction(ana.profile, message, '👍');
    expect(rows()).toBe('1');
    expect((await ana.reactions.loadReactions(thread)).map((r) => r.emoji)).toEqual(['👍']);
    await ana.reactions.toggleReaction(ana.profile, message, '👍');
    expect(rows()).toBe('0');

    const rec = recordCalls();
    for (const [target, emoji] of [
      [message, '😀'.repeat(17)],
      [message, ''],
      [{ ...message, id: `synthetic_task_${message.id}` }, '👍'],
      [{ ...message, message_type: 'system' as const }, '👍'],
    ] as const) {
      await expect(ana.reactions.toggleReaction(ana.profile, target, emoji)).rejects.toThrow('reaction');
    }
    rec.restore();
    expect(rec.seen).toEqual([]);
    await ana.reactions.toggleReaction(ana.profile, message, '😀'.repeat(16));
    expect(rows()).toBe('1');
  });

  it('two devices adding the same reaction at once end with one row and no error', async () => {
    const thread = freshGroup([USER.ana]);
    const here = await chatAs(EMAIL.ana, true);
    const there = await chatAs(EMAIL.ana, true);
    const message = await here.sending.sendTextMessage(here.profile, thread, 'a la vez');
    // Both inserts wait until both have looked for the row: the later insert meets the unique key.
    await injectFault({
      path: '/rest/v1/chat_message_reactions',
      method: 'POST',
      count: 2,
      action: 'delay',
      delay_ms: 300,
    });
    await Promise.all([
      here.reactions.toggleReaction(here.profile, message, '❤️'),
      there.reactions.toggleReaction(there.profile, message, '❤️'),
    ]);
    expect(sql(`select count(*) from chat_message_reactions where message_id = '${message.id}'`)).toBe('1');
  });
});
