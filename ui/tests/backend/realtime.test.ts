// Change feeds, broadcasts and private user channels through the real client library against the
// local gateway: who receives which row, what a deletion carries, and the events of the user channel.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  ANA,
  COMPANY_A,
  DESIGN_GROUP,
  collector,
  newClient,
  signedIn,
  sql,
  subscribed,
  thread,
} from './realtime-env';

const CARLA = '5a000000-0000-4000-8000-000000000003';
const BRUNO_A = '5a000000-0000-4000-8000-000000000002';
const ELENA = '5b000000-0000-4000-8000-000000000005';
const DIEGO_ELENA = thread(9);

interface Change {
  eventType: string;
  table: string;
  new: Record<string, unknown>;
  old: Record<string, unknown>;
  commit_timestamp: string;
}

function watch(client: SupabaseClient, name: string, table: string, filter?: string, event = '*') {
  const got = collector<Change>();
  const channel = client
    .channel(name)
    .on(
      'postgres_changes' as never,
      { event, schema: 'public', table, ...(filter ? { filter } : {}) },
      (p: Change) => got.push(p),
    );
  return { channel, got, ready: subscribed(channel) };
}

const clients: SupabaseClient[] = [];
let ana: SupabaseClient, carla: SupabaseClient, diego: SupabaseClient, elena: SupabaseClient;

beforeAll(async () => {
  [ana, carla, diego, elena] = await Promise.all([
    signedIn('ana@velmo.test'),
    signedIn('carla@velmo.test'),
    signedIn('diego@velmo.test'),
    signedIn('elena@velmo.test'),
  ]);
  clients.push(ana, carla, diego, elena);
});

afterAll(async () => {
  await Promise.all(clients.map((c) => c.removeAllChannels()));
});

async function insertMessage(client: SupabaseClient, threadId: string, senderId: string, content: string) {
  const { data, error } = await client
    .from('chat_messages')
    .insert({ thread_id: threadId, sender_id: senderId, content })
    .select()
    .single();
  expect(error).toBeNull();
  return data as { id: string; created_at: string };
}

describe('row changes', () => {
  it('reach members through filtered and unfiltered feeds, and nobody of another company', async () => {
    const carlaChat = watch(
      carla,
      `vquira_chat_${DESIGN_GROUP}`,
      'chat_messages',
      `thread_id=eq.${DESIGN_GROUP}`,
    );
    const diegoSameFilter = watch(
      diego,
      `vquira_chat_${DESIGN_GROUP}`,
      'chat_messages',
      `thread_id=eq.${DESIGN_GROUP}`,
    );
    const diegoArrivals = watch(diego, 'vquira_llegadas', 'chat_messages', undefined, 'INSERT');
    const carlaOther = watch(carla, `vquira_chat_${thread(1)}`, 'chat_messages', `thread_id=eq.${thread(1)}`);
    await Promise.all([carlaChat.ready, diegoSameFilter.ready, diegoArrivals.ready, carlaOther.ready]);

    const sent = await insertMessage(ana, DESIGN_GROUP, ANA, 'hola equipo');
    const got = await carlaChat.got.next((c) => c.new.id === sent.id);
    expect(got).toMatchObject({ eventType: 'INSERT', table: 'chat_messages', old: {} });
    expect(got.new).toMatchObject({ thread_id: DESIGN_GROUP, sender_id: ANA, content: 'hola equipo' });
    expect(got.commit_timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/);

    // A later message Diego may read arrives after Ana's: had Ana's leaked, it would be there first.
    const own = await insertMessage(elena, DIEGO_ELENA, ELENA, 'para Diego');
    await diegoArrivals.got.next((c) => c.new.id === own.id);
    expect(diegoArrivals.got.items.map((c) => c.new.id)).not.toContain(sent.id);
    expect(diegoSameFilter.got.items).toEqual([]);
    expect(carlaOther.got.items).toEqual([]); // another conversation's filter
  });

  it('deliver updates and deletions, a deletion carrying only the key', async () => {
    const feed = watch(
      carla,
      `vquira_chat_${DESIGN_GROUP}_2`,
      'chat_messages',
      `thread_id=eq.${DESIGN_GROUP}`,
    );
    const deletesOnly = watch(carla, 'deletes', 'chat_messages', `thread_id=eq.${DESIGN_GROUP}`, 'DELETE');
    await Promise.all([feed.ready, deletesOnly.ready]);
    const sent = await insertMessage(ana, DESIGN_GROUP, ANA, 'borrador');

    const { error: updateError } = await ana
      .from('chat_messages')
      .update({ content: 'editado' })
      .eq('id', sent.id);
    expect(updateError).toBeNull();
    const updated = await feed.got.next((c) => c.eventType === 'UPDATE' && c.new.id === sent.id);
    expect(updated.new.content).toBe('editado');
    expect(updated.old).toEqual({ id: sent.id });

    const { error: deleteError } = await ana.from('chat_messages').delete().eq('id', sent.id);
    expect(deleteError).toBeNull();
    const deleted = await feed.got.next((c) => c.eventType === 'DELETE');
    expect(deleted.old).toEqual({ id: sent.id });
    expect(deleted.new).toEqual({});
    await deletesOnly.got.next((c) => c.old.id === sent.id);
    expect(deletesOnly.got.items.map((c) => c.eventType)).toEqual(['DELETE']);
    expect(feed.got.items.map((c) => c.eventType)).toEqual(['INSERT', 'UPDATE', 'DELETE']);
  });

  it('tells a deletion only to those who could read the row', async () => {
    const carlaAll = watch(carla, 'reactions-carla', 'chat_message_reactions');
    const diegoAll = watch(diego, 'reactions-diego', 'chat_message_reactions');
    const diegoArrivals = watch(diego, 'arrivals-diego', 'chat_messages', undefined, 'INSERT');
    await Promise.all([carlaAll.ready, diegoAll.ready, diegoArrivals.ready]);
    const sent = await insertMessage(ana, DESIGN_GROUP, ANA, 'reacciona');
    const { data: reaction, error } = await ana
      .from('chat_message_reactions')
      .insert({ message_id: sent.id, thread_id: DESIGN_GROUP, user_id: ANA, emoji: '👍' })
      .select()
      .single();
    expect(error).toBeNull();
    const id = (reaction as { id: string }).id;
    expect((await ana.from('chat_message_reactions').delete().eq('id', id)).error).toBeNull();
    const gone = await carlaAll.got.next((c) => c.eventType === 'DELETE');
    expect(gone.old).toEqual({ id });
    // Diego's reaction feed stays empty: a later row of his own conversation proves it was not just slow.
    const own = await insertMessage(elena, DIEGO_ELENA, ELENA, 'ping');
    await diegoArrivals.got.next((c) => c.new.id === own.id);
    expect(diegoAll.got.items).toEqual([]);
  });

  it('arrive when their commit wakes nobody', async () => {
    const feed = watch(carla, 'sin-aviso', 'chat_messages', `thread_id=eq.${DESIGN_GROUP}`, 'INSERT');
    await feed.ready;
    // Without triggers the wake-up notification is never sent; the change is in the log all the same.
    const id = sql(
      `set session_replication_role = replica;
       insert into public.chat_messages (thread_id, sender_id, sender_name, content)
       values ('${DESIGN_GROUP}', '${ANA}', 'Ana', 'sin aviso') returning id`,
    );
    expect((await feed.got.next((c) => c.new.id === id)).new.content).toBe('sin aviso');
    sql(`delete from public.chat_messages where id = '${id}'`);
  });
});

describe('broadcast', () => {
  it('passes typing events between members, not back to the sender', async () => {
    const name = `chat_typing_${DESIGN_GROUP}`;
    const heard = { ana: collector<unknown>(), carla: collector<unknown>() };
    const anaChannel = ana
      .channel(name)
      .on('broadcast', { event: 'typing' }, (m) => heard.ana.push(m.payload));
    const carlaChannel = carla
      .channel(name)
      .on('broadcast', { event: 'typing' }, (m) => heard.carla.push(m.payload));
    await Promise.all([subscribed(anaChannel), subscribed(carlaChannel)]);
    expect(
      await anaChannel.send({ type: 'broadcast', event: 'typing', payload: { user_id: ANA, name: 'Ana' } }),
    ).toBe('ok');
    expect(await heard.carla.next(() => true)).toEqual({ user_id: ANA, name: 'Ana' });
    // Carla answers; Ana hears Carla but never herself.
    await carlaChannel.send({
      type: 'broadcast',
      event: 'typing',
      payload: { user_id: CARLA, name: 'Carla' },
    });
    expect(await heard.ana.next(() => true)).toEqual({ user_id: CARLA, name: 'Carla' });
    expect(heard.ana.items).toHaveLength(1);
  });

  it('echoes to the sender with self, acknowledges with ack, and accepts the HTTP endpoint', async () => {
    const heard = collector<{ event: string; payload: unknown }>();
    const channel = ana
      .channel('room:self', { config: { broadcast: { self: true, ack: true } } })
      .on('broadcast', { event: '*' }, (m) => heard.push({ event: m.event, payload: m.payload }));
    await subscribed(channel);
    expect(await channel.send({ type: 'broadcast', event: 'ping', payload: { n: 1 } })).toBe('ok');
    expect(await heard.next((m) => m.event === 'ping')).toEqual({ event: 'ping', payload: { n: 1 } });

    const other = carla.channel('room:self');
    await expect(other.httpSend('rest', { n: 2 })).resolves.toEqual({ success: true });
    expect(await heard.next((m) => m.event === 'rest')).toEqual({ event: 'rest', payload: { n: 2 } });
    await carla.removeChannel(other);
  });
});

describe('private user channels', () => {
  async function userChannel(client: SupabaseClient, userId: string) {
    const events = collector<Record<string, unknown>>();
    const { data } = await client.auth.getSession();
    await client.realtime.setAuth(data.session?.access_token ?? null);
    const channel = client
      .channel(`chat:usuario:${userId}`, { config: { private: true } })
      .on('broadcast', { event: '*' }, (m) => events.push(m.payload as Record<string, unknown>));
    return { channel, events, ready: subscribed(channel) };
  }

  it("may be joined only with the person's own access token", async () => {
    const own = await userChannel(carla, CARLA);
    await expect(own.ready).resolves.toBeUndefined();
    await carla.removeChannel(own.channel);
    const foreign = await userChannel(diego, CARLA);
    await expect(foreign.ready).rejects.toThrow(/Unauthorized/);
    await diego.removeChannel(foreign.channel);
    const anonymous = newClient();
    clients.push(anonymous);
    const stranger = await userChannel(anonymous, CARLA);
    await expect(stranger.ready).rejects.toThrow(/Unauthorized/);
    await anonymous.removeChannel(stranger.channel);
  });

  it('carry removal, archive, reactivation and deletion of a conversation to its members', async () => {
    const group = sql(
      `insert into public.chat_threads (institution_id, context_type, name, created_by)
       values ('${COMPANY_A}', 'project', 'Realtime ${Date.now()}', '${ANA}') returning id`,
    );
    sql(`insert into public.chat_thread_members (thread_id, user_id) values
         ('${group}', '${ANA}'), ('${group}', '${CARLA}'), ('${group}', '${BRUNO_A}')`);
    const [anaEvents, carlaEvents] = await Promise.all([userChannel(ana, ANA), userChannel(carla, CARLA)]);
    await Promise.all([anaEvents.ready, carlaEvents.ready]);

    const { error } = await ana
      .from('chat_thread_members')
      .delete()
      .eq('thread_id', group)
      .eq('user_id', CARLA);
    expect(error).toBeNull();
    expect(await carlaEvents.events.next((e) => e.thread_id === group)).toEqual({
      tipo: 'te_sacaron',
      thread_id: group,
    });
    expect(await anaEvents.events.next((e) => e.thread_id === group)).toEqual({
      tipo: 'miembro_sacado',
      thread_id: group,
    });

    for (const [active, tipo] of [
      [false, 'chat_archivado'],
      [true, 'chat_reactivado'],
    ] as const) {
      expect((await ana.from('chat_threads').update({ active }).eq('id', group)).error).toBeNull();
      await anaEvents.events.next((e) => e.tipo === tipo && e.thread_id === group);
    }
    sql(`delete from public.chat_threads where id = '${group}'`);
    await anaEvents.events.next((e) => e.tipo === 'chat_borrado' && e.thread_id === group);
    expect(anaEvents.events.items.map((e) => e.tipo)).toEqual([
      'miembro_sacado',
      'chat_archivado',
      'chat_reactivado',
      'chat_borrado',
    ]);
    // Carla left before: she hears only her own removal.
    expect(carlaEvents.events.items.map((e) => e.tipo)).toEqual(['te_sacaron']);
  });
});
