// The schema's rules seen from the attacker's side, through the real client library and raw HTTP against
// the throwaway backend: each row an actor (anonymous, another company's person, a disabled person, a
// person without a company, an outside guest of a group, or a member overstepping), an attempt, and the
// refusal expected. The flows the interface relies on under the same rules close the file. Rows are
// written back to the seed afterwards.
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { control } from './platform-env';
import { sql } from './realtime-env';
import {
  ANA,
  BRUNO_A,
  COMPANY_A,
  COMPANY_B,
  accessToken,
  anonKey,
  backendUrl,
  newClient,
  signedIn,
  thread,
} from './rest-env';

const CARLA = '5a000000-0000-4000-8000-000000000003';
const DIEGO = '5b000000-0000-4000-8000-000000000004';
const ELENA = '5b000000-0000-4000-8000-000000000005';
const GABI = '5a000000-0000-4000-8000-000000000007';
const DESIGN_GROUP = thread(3); // Ana, Bruno, Carla
const ANA_CARLA = thread(1);
const SUPPLIERS = thread(11); // company A; Diego of company B is an outside guest
const ANA_OWN_MESSAGE = 'e0000000-0000-4000-8000-000000000015';
const ANA_IMAGE = 'chat_message/e0000000-0000-4000-8000-000000000004/paleta.png'; // in DESIGN_GROUP, by Ana
const CARLA_PDF = 'chat_message/e0000000-0000-4000-8000-000000000003/brief-faro.pdf'; // by Carla
const SEARCHED = 'BRIEF-faro.pdf'; // only in DESIGN_GROUP, Carla's attachment message
const SEED_FILES = fileURLToPath(new URL('../../../backend/schema/seed/storage/', import.meta.url));
const seedFile = (bucket: string, path: string) => readFileSync(join(SEED_FILES, bucket, path));

type Actor = 'anonymous' | 'ana' | 'carla' | 'elena' | 'diego' | 'fabio' | 'gabi';
const EMAIL: Record<Exclude<Actor, 'anonymous'>, string> = {
  ana: 'ana@velmo.test',
  carla: 'carla@velmo.test',
  elena: 'elena@velmo.test',
  diego: 'diego@velmo.test',
  fabio: 'fabio@velmo.test',
  gabi: 'gabi@velmo.test',
};
const clients = new Map<Actor, SupabaseClient>();
const as = (actor: Actor) => clients.get(actor)!;

/** What came back, reduced to what a refusal is judged by. */
interface Outcome {
  status?: number;
  code?: string;
  rows?: number;
  pins?: number;
}
type Answer = { error: unknown; status?: number; data?: unknown };

function outcome(answer: Answer): Outcome {
  const error = answer.error as { code?: string; statusCode?: string; status?: number } | null;
  const out: Outcome = {};
  if (error?.statusCode) out.status = Number(error.statusCode);
  else if (answer.status !== undefined) out.status = answer.status;
  if (error?.code) out.code = error.code;
  if (!error) out.rows = Array.isArray(answer.data) ? answer.data.length : answer.data ? 1 : 0;
  return out;
}

async function raw(
  actor: Actor,
  method: string,
  path: string,
  body?: BodyInit,
  headers = {},
): Promise<Outcome> {
  const auth = actor === 'anonymous' ? anonKey : await accessToken(as(actor));
  const res = await fetch(`${backendUrl}${path}`, {
    method,
    headers: { apikey: anonKey, Authorization: `Bearer ${auth}`, ...headers },
    body,
  });
  await res.arrayBuffer();
  return { status: res.status };
}

const REFUSED = { code: '42501' };
const HIDDEN = { status: 404 };
const FORBIDDEN = { status: 403 };
const NOTHING_TOUCHED = { rows: 0 };

/** A group made by Ana with Carla, the way the interface makes one. */
async function anasGroup(): Promise<string> {
  const id = randomUUID();
  const ana = as('ana');
  for (const step of [
    ana.from('chat_threads').insert({
      id,
      institution_id: COMPANY_A,
      context_type: 'project',
      context_id: `group_${randomUUID()}`,
      name: 'Prueba de reglas',
      created_by: ANA,
    }),
    ana.from('chat_thread_members').insert({ thread_id: id, user_id: ANA }),
    ana.from('chat_thread_members').insert({ thread_id: id, user_id: CARLA, external_institution_id: null }),
  ]) {
    const { error } = await step;
    if (error) throw new Error(`setting up the group failed: ${error.message}`);
  }
  return id;
}

/** An installation registered and linked by Ana. */
async function anasInstallation(): Promise<string> {
  const id = randomUUID();
  const ana = as('ana');
  expect(
    (await ana.rpc('sw_register_desktop_app', { p_app: 'velmo-quira', p_installation_id: id })).error,
  ).toBeNull();
  expect(
    (await ana.rpc('sw_desktop_app_link_velmo', { p_app: 'velmo-quira', p_installation_id: id })).error,
  ).toBeNull();
  return id;
}

interface Case {
  actor: Actor;
  attempt: string;
  run: () => Promise<Outcome>;
  refusal: Outcome;
}

const signUrl =
  (actor: Actor, bucket: string, path: string, seconds = 60) =>
  async () =>
    outcome(await as(actor).storage.from(bucket).createSignedUrl(path, seconds));
const upload =
  (actor: Actor, bucket: string, path: string, bytes: Buffer, upsert = false) =>
  async () =>
    outcome(await as(actor).storage.from(bucket).upload(path, bytes, { upsert, contentType: 'image/png' }));

const storageCases: Case[] = [
  ...(['anonymous', 'elena', 'fabio', 'gabi', 'diego'] as Actor[]).map((actor) => ({
    actor,
    attempt: 'signs an attachment of a conversation they are not in',
    run: signUrl(actor, 'chat-attachments', ANA_IMAGE),
    refusal: actor === 'anonymous' ? FORBIDDEN : HIDDEN,
  })),
  {
    actor: 'elena',
    attempt: 'signs the photo of a person she cannot see',
    run: signUrl('elena', 'avatars', 'demo/ana.png'),
    refusal: HIDDEN,
  },
  {
    actor: 'ana',
    attempt: 'signs an address for a year',
    run: signUrl('ana', 'chat-attachments', ANA_IMAGE, 365 * 24 * 3600),
    refusal: { status: 400 },
  },
  {
    actor: 'elena',
    attempt: "stores a file under another company's message",
    run: upload(
      'elena',
      'chat-attachments',
      'chat_message/e0000000-0000-4000-8000-000000000004/intrusa.png',
      Buffer.from('x'),
    ),
    refusal: FORBIDDEN,
  },
  {
    actor: 'elena',
    attempt: "overwrites another company's attachment (PUT)",
    run: () =>
      raw(
        'elena',
        'PUT',
        `/storage/v1/object/chat-attachments/${ANA_IMAGE}`,
        seedFile('chat-attachments', ANA_IMAGE),
        {
          'Content-Type': 'image/png',
        },
      ),
    refusal: FORBIDDEN,
  },
  {
    actor: 'ana',
    attempt: "overwrites a colleague's attachment (POST with x-upsert)",
    run: upload('ana', 'chat-attachments', CARLA_PDF, seedFile('chat-attachments', CARLA_PDF), true),
    refusal: FORBIDDEN,
  },
  {
    actor: 'elena',
    attempt: "replaces another person's photo",
    run: upload('elena', 'avatars', 'demo/ana.png', seedFile('avatars', 'demo/ana.png'), true),
    refusal: FORBIDDEN,
  },
  {
    actor: 'fabio',
    attempt: "stores a photo in another person's folder",
    run: upload('fabio', 'avatars', `${ANA}/foto.png`, Buffer.from('x')),
    refusal: FORBIDDEN,
  },
  {
    actor: 'anonymous',
    attempt: 'uploads without signing in',
    run: () => raw('anonymous', 'POST', `/storage/v1/object/avatars/${ANA}/foto.png`, 'x'),
    refusal: FORBIDDEN,
  },
];

const threadCases: Case[] = [
  {
    actor: 'elena',
    attempt: 'creates, in her company, the personal chat of two people of another company',
    run: async () =>
      outcome(
        await as('elena')
          .from('chat_threads')
          .insert({
            institution_id: COMPANY_B,
            context_type: 'personal',
            context_id: `${BRUNO_A}-${CARLA}`,
            name: '',
          }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'creates the personal chat of two colleagues',
    run: async () =>
      outcome(
        await as('ana')
          .from('chat_threads')
          .insert({
            institution_id: COMPANY_A,
            context_type: 'personal',
            context_id: `${BRUNO_A}-${CARLA}`,
            name: '',
          }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'brings a third person into her personal chat',
    run: async () =>
      outcome(await as('ana').from('chat_thread_members').insert({ thread_id: ANA_CARLA, user_id: BRUNO_A })),
    refusal: REFUSED,
  },
  {
    actor: 'diego',
    attempt: 'renames a group he is an outside guest of',
    run: async () =>
      outcome(await as('diego').from('chat_threads').update({ name: 'Mío' }).eq('id', SUPPLIERS)),
    refusal: REFUSED,
  },
  {
    actor: 'diego',
    attempt: 'archives a group he is an outside guest of',
    run: async () =>
      outcome(await as('diego').from('chat_threads').update({ active: false }).eq('id', SUPPLIERS)),
    refusal: REFUSED,
  },
  {
    actor: 'diego',
    attempt: "removes the company's administrator from a group he is a guest of",
    run: async () =>
      outcome(
        await as('diego')
          .from('chat_thread_members')
          .delete()
          .eq('thread_id', SUPPLIERS)
          .eq('user_id', ANA)
          .select('user_id'),
      ),
    refusal: NOTHING_TOUCHED,
  },
  {
    actor: 'diego',
    attempt: 'adds a colleague of his to a group he is a guest of',
    run: async () =>
      outcome(
        await as('diego')
          .from('chat_thread_members')
          .insert({ thread_id: SUPPLIERS, user_id: ELENA, external_institution_id: COMPANY_B }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'adds herself back to a group she created after being removed',
    run: async () => {
      const group = await anasGroup();
      const removed = await as('carla')
        .from('chat_thread_members')
        .delete()
        .eq('thread_id', group)
        .eq('user_id', ANA)
        .select('user_id');
      expect(removed.data).toHaveLength(1);
      return outcome(await as('ana').from('chat_thread_members').insert({ thread_id: group, user_id: ANA }));
    },
    refusal: REFUSED,
  },
];

const system = (content: string, metadata: Record<string, unknown> | null, threadId = DESIGN_GROUP) =>
  as('ana').from('chat_messages').insert({
    thread_id: threadId,
    sender_id: ANA,
    sender_name: 'Ana Torres',
    message_type: 'system',
    content,
    metadata,
  });

const messageCases: Case[] = [
  {
    actor: 'ana',
    attempt: 'writes a notice in a colleague’s name',
    run: async () => outcome(await system('Carla Ruiz celebró 🎉', { action: 'celebrate' })),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'announces adding someone who is not a member',
    run: async () =>
      outcome(
        await system('Ana Torres agregó a Elena Vidal', {
          action: 'member_added',
          target_user_id: ELENA,
          target_user_name: 'Elena Vidal',
        }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'writes a made-up kind of notice',
    run: async () => outcome(await system('El sistema ha sido actualizado', { action: 'aviso' })),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'writes a message that claims to come from WhatsApp',
    run: async () =>
      outcome(
        await as('ana')
          .from('chat_messages')
          .insert({
            thread_id: DESIGN_GROUP,
            sender_id: ANA,
            content: 'Soy Marta',
            metadata: { source: 'whatsapp', whatsapp: { display_name: 'Marta Cliente' } },
          }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'turns her own message into a bridged one',
    run: async () =>
      outcome(
        await as('ana')
          .from('chat_messages')
          .update({ metadata: { bridge_link_id: '9a000000-0000-4000-8000-000000000001' } })
          .eq('id', ANA_OWN_MESSAGE),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'elena',
    attempt: 'announces leaving a group she was never in',
    run: async () =>
      outcome(
        await as('elena')
          .from('chat_messages')
          .insert({
            thread_id: DESIGN_GROUP,
            sender_id: ELENA,
            message_type: 'system',
            content: 'Elena Vidal salió del grupo',
            metadata: { action: 'member_left', target_user_id: ELENA, target_user_name: 'Elena Vidal' },
          }),
      ),
    refusal: REFUSED,
  },
];

const rpc = (actor: Actor, name: string, args: Record<string, unknown>) => async () =>
  outcome(await as(actor).rpc(name, args));

const procedureCases: Case[] = [
  {
    actor: 'ana',
    attempt: 'sends a notice on behalf of a company that is not hers',
    run: rpc('ana', 'assistant_notify_user', {
      p_institution_id: COMPANY_B,
      p_recipient_id: CARLA,
      p_type: 'chat_message',
      p_title: 't',
      p_body: 'b',
    }),
    refusal: REFUSED,
  },
  {
    actor: 'elena',
    attempt: "links another account's installation to herself",
    run: async () =>
      outcome(
        await as('elena').rpc('sw_desktop_app_link_velmo', {
          p_app: 'velmo-quira',
          p_installation_id: await anasInstallation(),
        }),
      ),
    refusal: REFUSED,
  },
  {
    actor: 'elena',
    attempt: "registers another account's installation again, as hers",
    run: async () =>
      outcome(
        await as('elena').rpc('sw_register_desktop_app', {
          p_app: 'velmo-quira',
          p_installation_id: await anasInstallation(),
          p_name: 'Elena',
        }),
      ),
    refusal: REFUSED,
  },
  ...(['fabio', 'gabi'] as Actor[]).flatMap((actor): Case[] => [
    {
      actor,
      attempt: 'looks people up',
      run: rpc(actor, 'lookup_user_institutions', { p_user_ids: [ANA, DIEGO] }),
      refusal: REFUSED,
    },
    {
      actor,
      attempt: 'registers an installation',
      run: rpc(actor, 'sw_register_desktop_app', { p_app: 'velmo-quira', p_installation_id: randomUUID() }),
      refusal: REFUSED,
    },
  ]),
  {
    actor: 'gabi',
    attempt: 'reads her unread counts',
    run: rpc('gabi', 'chat_get_unread_counts', { p_user_id: GABI }),
    refusal: REFUSED,
  },
  {
    actor: 'anonymous',
    attempt: 'looks people up',
    run: rpc('anonymous', 'lookup_user_institutions', { p_user_ids: [ANA] }),
    refusal: { status: 401 },
  },
  // Message search runs as the procedure's owner, past the message policies: each way around them.
  {
    actor: 'elena',
    attempt: "searches another company's conversation, passing its id",
    run: rpc('elena', 'chat_search_messages', {
      p_user_id: ELENA,
      p_text: SEARCHED,
      p_thread_id: DESIGN_GROUP,
    }),
    refusal: NOTHING_TOUCHED,
  },
  {
    actor: 'elena',
    attempt: 'searches as a person of another company',
    run: rpc('elena', 'chat_search_messages', { p_user_id: ANA, p_text: SEARCHED }),
    refusal: REFUSED,
  },
  {
    actor: 'ana',
    attempt: 'searches for a text of 1,001 characters',
    run: rpc('ana', 'chat_search_messages', { p_user_id: ANA, p_text: 'é'.repeat(1001) }),
    refusal: { code: '22023' },
  },
  {
    actor: 'ana',
    attempt: 'asks for 1,001 search results at once',
    run: rpc('ana', 'chat_search_messages', { p_user_id: ANA, p_text: SEARCHED, p_limit: 1001 }),
    refusal: { code: '22023' },
  },
  {
    actor: 'anonymous',
    attempt: 'searches messages',
    run: rpc('anonymous', 'chat_search_messages', { p_user_id: ANA, p_text: SEARCHED }),
    refusal: { status: 401 },
  },
];

// What a disabled person (Fabio) and a person whose only company membership is off (Gabriela) still
// have in the data: a group with Ana, a message of each, a read mark, a pin and a reaction, a task of
// each (made by Ana, needing approval) with its chat and a comment, and a transcription task with a part
// for them. Their tokens keep working until they expire; the table rules alone must shut them out.
const LOCKED_OUT = ['fabio', 'gabi'] as const;
type LockedOut = (typeof LOCKED_OUT)[number];
const PERSON: Record<LockedOut, string> = { fabio: '5a000000-0000-4000-8000-000000000006', gabi: GABI };
const LOCKED_GROUP = 'dd000000-0000-4000-8000-000000000001';
const LOCKED_ANA_MESSAGE = 'dd000000-0000-4000-8000-000000000109'; // not pinned
const FULL_OF_PINS = thread(4); // company A, three pins already
const FULL_OF_PINS_MESSAGE = 'e0000000-0000-4000-8000-000000000030'; // in it, not pinned
const lockedIds = (actor: LockedOut) => {
  const n = actor === 'fabio' ? 1 : 2;
  return {
    message: `dd000000-0000-4000-8000-00000000010${n}`,
    task: `dd000000-0000-4000-8000-00000000020${n}`,
    taskChat: `dd000000-0000-4000-8000-00000000030${n}`,
    transcription: `dd000000-0000-4000-8000-00000000040${n}`,
  };
};

function seedLockedOut(): void {
  const rows = LOCKED_OUT.map((actor) => ({ person: PERSON[actor], ...lockedIds(actor) }));
  sql(`
    insert into chat_threads (id, institution_id, context_type, context_id, name, created_by)
      values ('${LOCKED_GROUP}', '${COMPANY_A}', 'project', 'group_cerrados', 'Cerrados', '${ANA}');
    insert into chat_thread_members (thread_id, user_id) values ('${LOCKED_GROUP}', '${ANA}');
    insert into chat_messages (id, thread_id, sender_id, sender_name, content)
      values ('${LOCKED_ANA_MESSAGE}', '${LOCKED_GROUP}', '${ANA}', 'x', 'sin fijar');
    ${rows
      .map(
        (r) => `
    insert into chat_thread_members (thread_id, user_id) values ('${LOCKED_GROUP}', '${r.person}');
    insert into chat_messages (id, thread_id, sender_id, sender_name, content)
      values ('${r.message}', '${LOCKED_GROUP}', '${r.person}', 'x', 'antes');
    insert into chat_read_state (thread_id, user_id) values ('${LOCKED_GROUP}', '${r.person}');
    insert into chat_pinned_messages (thread_id, message_id, pinned_by)
      values ('${LOCKED_GROUP}', '${r.message}', '${r.person}');
    insert into chat_message_reactions (message_id, thread_id, user_id, emoji)
      values ('${r.message}', '${LOCKED_GROUP}', '${r.person}', '👍');
    insert into app_tasks (id, institution_id, user_id, user_responsability_id, thread_id, name,
                           requires_approval, status, working)
      values ('${r.task}', '${COMPANY_A}', '${ANA}', '${r.person}', '${LOCKED_GROUP}', 'Tarea', true, 'working', true);
    insert into chat_threads (id, institution_id, context_type, context_id, name, created_by)
      values ('${r.taskChat}', '${COMPANY_A}', 'task', '${r.task}', 'Tarea', '${ANA}');
    insert into chat_thread_members (thread_id, user_id) values ('${r.taskChat}', '${ANA}'), ('${r.taskChat}', '${r.person}');
    insert into app_task_comments (task_id, author_id, author_name, content_text)
      values ('${r.task}', '${ANA}', 'Ana Torres', 'nota');
    insert into app_tasks (id, institution_id, user_id, source_type, name, transcribe_participant_user_ids)
      values ('${r.transcription}', '${COMPANY_A}', '${ANA}', 'velmo_transcribe', 'Transcribir', array['${r.person}'::uuid]);
    insert into velmo_platform.transcription_parts (task_id, user_id, title)
      values ('${r.transcription}', '${r.person}', 'Parte');`,
      )
      .join('')}`);
}

/** The tables a signed-in person reaches through the REST interface. */
const READABLE_TABLES = [
  'sw_institutions',
  'sw_users',
  'sw_user_institutions',
  'crm_clients',
  'app_projects',
  'app_project_members',
  'chat_threads',
  'chat_thread_members',
  'chat_read_state',
  'chat_messages',
  'chat_pinned_messages',
  'chat_message_reactions',
  'app_tasks',
  'app_task_comments',
  'chat_whatsapp_links',
  'chat_whatsapp_people',
];

/** A pin attempt, answered with how many pins of that message are stored afterwards. */
const pinAttempt =
  (thread: string, message: string, attempt: () => PromiseLike<Answer>) => async (): Promise<Outcome> => ({
    ...outcome(await attempt()),
    pins: Number(
      sql(
        `select count(*) from chat_pinned_messages where thread_id = '${thread}' and message_id = '${message}'`,
      ),
    ),
  });
const pin = (actor: Actor, thread: string, message: string, pinnedBy: string) =>
  pinAttempt(thread, message, () =>
    as(actor)
      .from('chat_pinned_messages')
      .insert({ thread_id: thread, message_id: message, pinned_by: pinnedBy }),
  );
const unpin = (actor: Actor, thread: string, message: string) =>
  pinAttempt(thread, message, () =>
    as(actor)
      .from('chat_pinned_messages')
      .delete()
      .eq('thread_id', thread)
      .eq('message_id', message)
      .select('message_id'),
  );

const pinCases: Case[] = [
  ...LOCKED_OUT.flatMap((actor): Case[] => [
    {
      actor,
      attempt: 'pins a message of a group he or she is still a member of',
      run: pin(actor, LOCKED_GROUP, LOCKED_ANA_MESSAGE, PERSON[actor]),
      refusal: { ...REFUSED, pins: 0 },
    },
    {
      actor,
      attempt: 'takes down an own pin',
      run: unpin(actor, LOCKED_GROUP, lockedIds(actor).message),
      refusal: { rows: 0, pins: 1 },
    },
  ]),
  {
    actor: 'anonymous',
    attempt: 'pins a message',
    run: pin('anonymous', LOCKED_GROUP, LOCKED_ANA_MESSAGE, ANA),
    refusal: { status: 401, pins: 0 },
  },
  {
    actor: 'anonymous',
    attempt: 'takes down a pin',
    run: unpin('anonymous', LOCKED_GROUP, lockedIds('fabio').message),
    refusal: { status: 401, pins: 1 },
  },
  {
    // Refused like any other pin of hers there: not told that the conversation is full.
    actor: 'elena',
    attempt: "pins a message in another company's conversation that holds three pins",
    run: pin('elena', FULL_OF_PINS, FULL_OF_PINS_MESSAGE, ELENA),
    refusal: { ...REFUSED, pins: 0 },
  },
];

const lockedOutCases: Case[] = [
  ...[...LOCKED_OUT, 'anonymous' as const].flatMap((actor): Case[] =>
    READABLE_TABLES.map((table) => ({
      actor,
      attempt: `reads ${table}`,
      run: async () => {
        const answer = outcome(await as(actor).from(table).select('*'));
        // Refused outright or answered with nothing: both keep every row hidden.
        return answer.rows === undefined ? { rows: 0 } : answer;
      },
      refusal: NOTHING_TOUCHED,
    })),
  ),
  ...LOCKED_OUT.flatMap((actor): Case[] => {
    const me = PERSON[actor];
    const ids = lockedIds(actor);
    const client = () => as(actor);
    return [
      {
        actor,
        attempt: 'writes in a group he or she is still a member of',
        run: async () =>
          outcome(
            await client()
              .from('chat_messages')
              .insert({ thread_id: LOCKED_GROUP, sender_id: me, content: 'sigo aquí' }),
          ),
        refusal: REFUSED,
      },
      {
        actor,
        attempt: 'searches a group he or she is still a member of',
        run: rpc(actor, 'chat_search_messages', {
          p_user_id: me,
          p_text: 'antes',
          p_thread_id: LOCKED_GROUP,
        }),
        refusal: REFUSED,
      },
      {
        actor,
        attempt: 'edits an own message',
        run: async () =>
          outcome(
            await client()
              .from('chat_messages')
              .update({ content: 'cambiado' })
              .eq('id', ids.message)
              .select('id'),
          ),
        refusal: NOTHING_TOUCHED,
      },
      {
        actor,
        attempt: 'deletes an own message',
        run: async () =>
          outcome(await client().from('chat_messages').delete().eq('id', ids.message).select('id')),
        refusal: NOTHING_TOUCHED,
      },
      {
        actor,
        attempt: 'marks the group read',
        run: async () =>
          outcome(
            await client()
              .from('chat_read_state')
              .update({ last_read_at: new Date().toISOString() })
              .eq('thread_id', LOCKED_GROUP)
              .select('user_id'),
          ),
        refusal: NOTHING_TOUCHED,
      },
      {
        actor,
        attempt: 'reacts to a message',
        run: async () =>
          outcome(
            await client()
              .from('chat_message_reactions')
              .insert({ message_id: ids.message, thread_id: LOCKED_GROUP, user_id: me, emoji: '🎉' }),
          ),
        refusal: REFUSED,
      },
      {
        actor,
        attempt: 'creates a task',
        run: async () =>
          outcome(
            await client()
              .from('app_tasks')
              .insert({ institution_id: COMPANY_A, user_id: me, user_responsability_id: me, name: 'Mía' }),
          ),
        refusal: REFUSED,
      },
      {
        actor,
        attempt: 'sends an own task for approval',
        run: async () =>
          outcome(
            await client()
              .from('app_tasks')
              .update({
                status: 'waiting_approval',
                sent_for_approval_at: new Date().toISOString(),
                sent_for_approval_by: me,
              })
              .eq('id', ids.task)
              .select('id'),
          ),
        refusal: NOTHING_TOUCHED,
      },
      {
        actor,
        attempt: "renames an own task's chat",
        run: async () =>
          outcome(
            await client().from('chat_threads').update({ name: 'Mío' }).eq('id', ids.taskChat).select('id'),
          ),
        refusal: NOTHING_TOUCHED,
      },
      {
        actor,
        attempt: "joins an own task's chat again after leaving it",
        run: async () => {
          sql(`delete from chat_thread_members where thread_id = '${ids.taskChat}' and user_id = '${me}'`);
          return outcome(
            await client().from('chat_thread_members').insert({ thread_id: ids.taskChat, user_id: me }),
          );
        },
        refusal: REFUSED,
      },
      {
        actor,
        attempt: 'reads the parts of a transcription he or she takes part in',
        run: () =>
          raw(actor, 'GET', `/platform/transcribe/tasks/${ids.transcription}/parts`, undefined, {
            'x-velmo-institution-id': COMPANY_A,
          }),
        refusal: { status: actor === 'fabio' ? 401 : 403 },
      },
    ];
  }),
  {
    actor: 'anonymous',
    attempt: 'creates a task',
    run: async () =>
      outcome(await as('anonymous').from('app_tasks').insert({ institution_id: COMPANY_A, name: 'Anónima' })),
    refusal: { status: 401 },
  },
  {
    actor: 'anonymous',
    attempt: 'reads the parts of a transcription',
    run: () =>
      raw(
        'anonymous',
        'GET',
        `/platform/transcribe/tasks/${lockedIds('gabi').transcription}/parts`,
        undefined,
        {
          'x-velmo-institution-id': COMPANY_A,
        },
      ),
    refusal: { status: 401 },
  },
];

beforeAll(async () => {
  clients.set('anonymous', newClient());
  for (const [actor, email] of Object.entries(EMAIL)) clients.set(actor as Actor, await signedIn(email));
  seedLockedOut();
});

afterAll(async () => {
  await Promise.all([...clients.values()].map((c) => c.auth.signOut({ scope: 'local' })));
  expect((await control('POST', 'reset')).status).toBe(204);
});

describe.each([
  ['storage', storageCases],
  ['conversations and members', threadCases],
  ['messages', messageCases],
  ['procedures', procedureCases],
  ['what disabled and anonymous callers reach', lockedOutCases],
  ['pins', pinCases],
])('%s', (_name, cases) => {
  it.each(cases.map((c) => [c.actor, c.attempt, c] as const))('%s %s: refused', async (_a, _b, c) => {
    expect(await c.run()).toMatchObject(c.refusal);
  });
});

describe('what the backend decides, not the writer', () => {
  it.each([
    ['in the past', '2020-01-01T00:00:00Z'],
    ['in the future', '2099-01-01T00:00:00Z'],
  ])('a message dated %s gets the moment it was stored, and its sender’s name', async (_when, forged) => {
    const before = new Date(sql('select now()')).getTime();
    const { data, error } = await as('ana')
      .from('chat_messages')
      .insert({
        thread_id: DESIGN_GROUP,
        sender_id: ANA,
        sender_name: 'Carla Ruiz',
        content: 'fecha',
        created_at: forged,
      })
      .select('created_at,sender_name')
      .single();
    expect(error).toBeNull();
    const stored = new Date(data!.created_at as string).getTime();
    expect(stored).toBeGreaterThanOrEqual(before);
    expect(stored).toBeLessThanOrEqual(new Date(sql('select now()')).getTime());
    expect(data!.sender_name).toBe('Ana Torres');
  });

  it('no bucket is made by an upload, whoever sends it', async () => {
    expect(
      outcome(await as('ana').storage.from('cubo-nuevo').upload(`${ANA}/x.txt`, Buffer.from('x'))),
    ).toMatchObject(HIDDEN);
    const dir = process.env.VQUIRA_STORAGE_DIR;
    if (dir) expect(existsSync(join(dir, 'cubo-nuevo'))).toBe(false);
  });
});

describe('the flows of the interface under the same rules', () => {
  it('a member finds by search what a stranger searching the same conversation does not', async () => {
    const search = (actor: Actor, user: string) =>
      as(actor).rpc('chat_search_messages', { p_user_id: user, p_text: SEARCHED, p_thread_id: DESIGN_GROUP });
    const mine = await search('carla', CARLA);
    expect(mine.error).toBeNull();
    expect((mine.data as { id: string }[]).map((m) => m.id)).toEqual([
      'e0000000-0000-4000-8000-000000000003',
    ]);
    expect(await search('elena', ELENA)).toMatchObject({ error: null, data: [] });
  });

  it('the sender stores and signs the file of their own message, and a person stores their photo', async () => {
    const ana = as('ana');
    const id = randomUUID();
    expect(
      (await ana.from('chat_messages').insert({ id, thread_id: DESIGN_GROUP, sender_id: ANA, content: '📎' }))
        .error,
    ).toBeNull();
    const path = `chat_message/${id}/nota.txt`;
    expect((await ana.storage.from('chat-attachments').upload(path, Buffer.from('hola'))).error).toBeNull();
    for (const reader of ['ana', 'carla'] as Actor[]) {
      const signed = await as(reader).storage.from('chat-attachments').createSignedUrl(path, 3600);
      expect(signed.error).toBeNull();
      expect(await (await fetch(signed.data!.signedUrl)).text()).toBe('hola');
    }
    expect(
      (await ana.storage.from('avatars').upload(`${ANA}/foto.png`, Buffer.from('x'), { upsert: true })).error,
    ).toBeNull();
    expect((await as('diego').storage.from('avatars').createSignedUrl('demo/ana.png', 60)).error).toBeNull();
  });

  it('the system notices the interface writes are accepted, leaving included', async () => {
    const group = await anasGroup();
    const notices: [string, Record<string, unknown> | null][] = [
      ['Ana Torres creó este chat', null],
      [
        'Ana Torres agregó a Carla Ruiz',
        { action: 'member_added', target_user_id: CARLA, target_user_name: 'Carla Ruiz' },
      ],
      ['Ana Torres celebró 🎉', { action: 'celebrate' }],
      ['Ana Torres 👍\nBien', { action: 'up', up_message: 'Bien' }],
      ['Ana Torres pidió la atención de Carla Ruiz', { action: 'nudge', nudge_target: 'Carla Ruiz' }],
      ['Ana Torres eliminó un adjunto: plano.pdf', { action: 'attachment_deleted' }],
    ];
    for (const [content, metadata] of notices)
      expect((await system(content, metadata, group)).error).toBeNull();

    const carla = as('carla');
    const left = await carla
      .from('chat_thread_members')
      .delete()
      .eq('thread_id', group)
      .eq('user_id', CARLA)
      .select('user_id');
    expect(left.data).toHaveLength(1);
    const notice = {
      thread_id: group,
      sender_id: CARLA,
      sender_name: 'Carla Ruiz',
      message_type: 'system',
      content: 'Carla Ruiz salió del grupo',
      metadata: { action: 'member_left', target_user_id: CARLA, target_user_name: 'Carla Ruiz' },
    };
    expect((await carla.from('chat_messages').insert(notice)).error).toBeNull();
    // Once: the departure allows one notice.
    expect((await carla.from('chat_messages').insert(notice)).error).toMatchObject(REFUSED);
    expect(
      sql(
        `select count(*) from chat_messages where thread_id = '${group}' and metadata->>'action' = 'member_left'`,
      ),
    ).toBe('1');
  });

  it('seed read marks lie in the past: a new message counts as unread', async () => {
    const unread = async () => {
      const { data, error } = await as('ana').rpc('chat_get_unread_counts', {
        p_user_id: ANA,
        p_institution_id: COMPANY_A,
      });
      expect(error).toBeNull();
      return (
        (data as { thread_id: string; unread_count: number }[]).find((r) => r.thread_id === DESIGN_GROUP)
          ?.unread_count ?? 0
      );
    };
    const before = await unread();
    expect(
      (
        await as('carla')
          .from('chat_messages')
          .insert({ thread_id: DESIGN_GROUP, sender_id: CARLA, content: 'nuevo' })
      ).error,
    ).toBeNull();
    expect(await unread()).toBe(before + 1);
    expect(sql('select count(*) from chat_read_state where last_read_at > now()')).toBe('0');
  });
});
