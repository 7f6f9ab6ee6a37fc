// The assistant service of the local gateway: answers computed from what the asker may read, and the
// WhatsApp links, people and sends of the simulated bridge, plus its test-only inbound path.
import { createHash, randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ASSISTANT, as, call, control, type Caller } from './platform-env';
import { sql } from './realtime-env';
import { ANA, COMPANY_A, COMPANY_B, DESIGN_GROUP, signedIn, thread } from './rest-env';

const CARLA = '5a000000-0000-4000-8000-000000000003';
const DIEGO = '5b000000-0000-4000-8000-000000000004';
const FARO = thread(4);
const SUPPLIERS = thread(11); // paused link
const MARTA = '9b000000-0000-4000-8000-000000000001';
const NAMELESS = '9b000000-0000-4000-8000-000000000003';
const BRIDGE_NAMESPACE = 'c3a0e2d4-7b1f-4f6e-9a52-2d8e5b7c1f00';

function uuidV5(namespace: string, name: string): string {
  const hash = createHash('sha1')
    .update(Buffer.from(namespace.replace(/-/g, ''), 'hex'))
    .update(name, 'utf8')
    .digest();
  hash[6] = (hash[6]! & 0x0f) | 0x50;
  hash[8] = (hash[8]! & 0x3f) | 0x80;
  const h = hash.subarray(0, 16).toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

let ana: SupabaseClient, diego: SupabaseClient;
let anaA: Caller, diegoB: Caller;
beforeAll(async () => {
  [ana, diego] = await Promise.all([signedIn('ana@velmo.test'), signedIn('diego@velmo.test')]);
  [anaA, diegoB] = await Promise.all([as(ana, COMPANY_A), as(diego, COMPANY_B)]);
});
afterAll(async () => {
  await control('POST', 'reset');
});

const wa = (who: Caller, path: string, init?: Parameters<typeof call>[3]) =>
  call(ASSISTANT, who, `/chat/whatsapp${path}`, init);

describe('questions', () => {
  it('answer with an escaped summary of the conversation the asker may read', async () => {
    const { error } = await ana.from('chat_messages').insert({
      thread_id: DESIGN_GROUP,
      sender_id: ANA,
      sender_name: 'Ana Torres',
      content: '<b>¿Y el "plano"?</b> & más',
    });
    expect(error).toBeNull();
    const ask = (who: Caller, json: unknown) => call(ASSISTANT, who, '/chat/ask', { json });
    const res = await ask(anaA, {
      thread_id: DESIGN_GROUP,
      institution_id: COMPANY_A,
      user_id: ANA,
      question: '¿Qué <falta>?',
    });
    expect(res.status).toBe(200);
    const { html } = (await res.json()) as { html: string };
    expect(html).toContain('<h3>Equipo Diseño</h3>');
    expect(html).toContain('&lt;b&gt;¿Y el &quot;plano&quot;?&lt;/b&gt; &amp; más');
    expect(html).toContain('¿Qué &lt;falta&gt;?');
    expect(html).toContain('Revisar paleta'); // the conversation's open task
    expect(html).not.toContain('Medir la recepción'); // a task of another conversation
    expect(html).not.toMatch(/<(script|img|b)[ >]/);

    const refused: [Caller, unknown, number][] = [
      [diegoB, { thread_id: DESIGN_GROUP, question: 'x' }, 404], // not his conversation
      [anaA, { thread_id: thread(6), question: 'x' }, 404], // "Dirección": Ana is no member
      [anaA, { thread_id: 'x', question: 'x' }, 400],
      [anaA, { thread_id: DESIGN_GROUP, question: 7 }, 400],
      [anaA, { thread_id: DESIGN_GROUP, institution_id: COMPANY_B, question: 'x' }, 403],
      [anaA, { thread_id: DESIGN_GROUP, user_id: DIEGO, question: 'x' }, 403],
      [{ company: COMPANY_A }, { thread_id: DESIGN_GROUP, question: 'x' }, 401],
    ];
    for (const [who, json, status] of refused) {
      expect((await ask(who, json)).status, JSON.stringify(json)).toBe(status);
    }
  });
});

describe('WhatsApp links', () => {
  it('list the groups of the conversation company for its members only', async () => {
    const groups = await wa(anaA, `/groups?thread_id=${DESIGN_GROUP}`);
    expect(groups.status).toBe(200);
    const body = (await groups.json()) as { groups: { chat_id: string; name: string }[]; source: string };
    expect(body.source).toBe('verified');
    expect(body.groups.map((g) => g.name)).toEqual([
      'Equipo Diseño Lumar',
      'Obra Hotel Miramar',
      'Proveedores Lumar',
    ]);
    expect(
      ((await (await wa(diegoB, `/groups?thread_id=${thread(8)}`)).json()) as typeof body).groups.map(
        (g) => g.name,
      ),
    ).toEqual(['Norte Turnos']);
    expect((await wa(anaA, `/groups?thread_id=${thread(6)}`)).status).toBe(403);
    expect((await wa(anaA, '/groups?thread_id=nope')).status).toBe(400);
    expect((await wa(anaA, `/groups?thread_id=${randomUUID()}`)).status).toBe(404);
  });

  it('link, keep a paused link paused, refuse what cannot be linked, and unlink', async () => {
    const link = (who: Caller, json: unknown) => wa(who, '/links', { json });
    const flags = { tasks: false, checks: false, questions: false };
    const made = await link(anaA, { thread_id: FARO, group_jid: '120363011122233344@g.us', ...flags });
    expect(made.status).toBe(200);
    expect(await made.json()).toMatchObject({ status: 'active', group_jid: '120363011122233344@g.us' });
    const row = await ana
      .from('chat_whatsapp_links')
      .select('status,group_jid')
      .eq('thread_id', FARO)
      .single();
    expect(row.data).toEqual({ status: 'active', group_jid: '120363011122233344@g.us' });

    const paused = await link(anaA, { thread_id: SUPPLIERS, group_jid: '120363099887766554@g.us', ...flags });
    expect(await paused.json()).toMatchObject({ status: 'paused' });

    const refused: [Caller, unknown, number][] = [
      [anaA, { thread_id: FARO, group_jid: '120363025246125888@g.us' }, 409], // linked to "Equipo Diseño"
      [anaA, { thread_id: thread(1), group_jid: '120363011122233344@g.us' }, 422], // personal chat
      [anaA, { thread_id: FARO, group_jid: '120363055566677788@g.us' }, 404], // a group of company B
      [anaA, { thread_id: FARO, group_jid: 'nope@g.us' }, 404],
      [anaA, { thread_id: thread(6), group_jid: '120363011122233344@g.us' }, 403],
      [anaA, { thread_id: FARO }, 400],
    ];
    for (const [who, json, status] of refused) {
      expect((await link(who, json)).status, JSON.stringify(json)).toBe(status);
    }
    expect((await wa(anaA, `/links/${FARO}`, { method: 'DELETE' })).status).toBe(204);
    expect((await wa(anaA, `/links/${FARO}`, { method: 'DELETE' })).status).toBe(404);
    const after = await ana.from('chat_whatsapp_links').select('status').eq('thread_id', FARO).single();
    expect(after.data?.status).toBe('unlinked');
  });

  it('give the people phones and let members recognise a person as one of them', async () => {
    const res = await wa(anaA, `/links/${DESIGN_GROUP}/people`);
    expect(res.status).toBe(200);
    const { items } = (await res.json()) as { items: { id: string; phone_e164: string | null }[] };
    expect(items).toContainEqual({ id: MARTA, phone_e164: '+34600111222' });
    expect(items).toContainEqual({ id: NAMELESS, phone_e164: null });
    expect((await wa(diegoB, `/links/${DESIGN_GROUP}/people`)).status).toBe(403);

    const assign = (json: unknown) => wa(anaA, `/links/${DESIGN_GROUP}/people`, { json });
    expect((await assign({ person_id: NAMELESS, sw_user_id: CARLA })).status).toBe(200);
    const row = await ana
      .from('chat_whatsapp_people')
      .select('sw_user_id,match_source')
      .eq('id', NAMELESS)
      .single();
    expect(row.data).toEqual({ sw_user_id: CARLA, match_source: 'manual' });
    expect((await assign({ person_id: NAMELESS, sw_user_id: DIEGO })).status).toBe(422); // not a member
    expect((await assign({ person_id: randomUUID(), sw_user_id: CARLA })).status).toBe(404);
    expect((await assign({ person_id: 'x' })).status).toBe(400);
  });
});

describe('sending to WhatsApp', () => {
  it('sends messages, tasks and files once per key, queues before the announcement and refuses unlinked chats', async () => {
    const { data: message } = await ana
      .from('chat_messages')
      .insert({
        thread_id: DESIGN_GROUP,
        sender_id: ANA,
        sender_name: 'Ana Torres',
        content: 'Para el grupo',
      })
      .select('id')
      .single();
    const id = (message as { id: string }).id;
    const send = (json: unknown) => wa(anaA, '/send', { json });
    const first = await send({
      thread_id: DESIGN_GROUP,
      action: 'message',
      source_id: id,
      idempotency_key: id,
    });
    expect(first.status).toBe(200);
    const sent = (await first.json()) as { id: string; status: string };
    expect(sent.status).toBe('sent');
    const again = await send({
      thread_id: DESIGN_GROUP,
      action: 'message',
      source_id: id,
      idempotency_key: id,
    });
    expect(await again.json()).toEqual(sent);
    const marked = await ana.from('chat_messages').select('metadata').eq('id', id).single();
    expect(marked.data?.metadata).toMatchObject({ whatsapp_sent: true });

    const task = 'b0000000-0000-4000-8000-000000000006';
    const file = '4f0e0000-0000-4000-8000-000000000004';
    for (const [action, source] of [
      ['task', task],
      ['file', file],
    ] as const) {
      const res = await send({ thread_id: DESIGN_GROUP, action, source_id: source, idempotency_key: source });
      expect(await res.json(), action).toMatchObject({ status: 'sent' });
    }

    const refused: [unknown, number][] = [
      [{ thread_id: SUPPLIERS, action: 'message', source_id: id, idempotency_key: 'k' }, 409], // paused
      [{ thread_id: DESIGN_GROUP, action: 'message', source_id: randomUUID(), idempotency_key: 'k2' }, 404],
      [{ thread_id: DESIGN_GROUP, action: 'task', source_id: 'b0000000-0000-4000-8000-000000000009' }, 404],
      [{ thread_id: DESIGN_GROUP, action: 'poll', source_id: id }, 400],
    ];
    for (const [json, status] of refused)
      expect((await send(json)).status, JSON.stringify(json)).toBe(status);

    // A link the assistant has not announced yet queues what is sent.
    await wa(anaA, '/links', { json: { thread_id: FARO, group_jid: '120363011122233344@g.us' } });
    sql(`update chat_whatsapp_links set announced_at = null where thread_id = '${FARO}'`);
    const queued = await send({
      thread_id: FARO,
      action: 'task',
      source_id: 'b0000000-0000-4000-8000-000000000001',
    });
    expect(await queued.json()).toMatchObject({ status: 'queued' });
  });

  it('bridges an inbound WhatsApp message into the linked conversation with the derived sender', async () => {
    const inbound = (json: unknown) => control('POST', 'whatsapp/inbound', json);
    const res = await inbound({ thread_id: DESIGN_GROUP, person_id: MARTA, content: 'Hola desde WhatsApp' });
    expect(res.status).toBe(201);
    const row = (await res.json()) as Record<string, unknown>;
    expect(row).toMatchObject({
      thread_id: DESIGN_GROUP,
      sender_id: uuidV5(BRIDGE_NAMESPACE, `persona:${MARTA}`),
      content: 'Hola desde WhatsApp',
      metadata: { source: 'whatsapp', whatsapp: { person_id: MARTA, display_name: 'Marta Cliente' } },
    });
    const seen = await ana.from('chat_messages').select('id').eq('id', String(row.id));
    expect(seen.data).toHaveLength(1);
    expect((await inbound({ thread_id: SUPPLIERS, person_id: MARTA, content: 'x' })).status).toBe(404);
    expect((await inbound({ thread_id: DESIGN_GROUP, person_id: randomUUID(), content: 'x' })).status).toBe(
      404,
    );
    expect((await inbound({ thread_id: DESIGN_GROUP, content: 'x' })).status).toBe(400);
  });
});
