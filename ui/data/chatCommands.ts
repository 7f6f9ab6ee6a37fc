/** The composer's chat commands ("/celebrate", "/up", "/nudge") and the notices of "@name" mentions. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { MemberPerson } from './members';
import type { ChatMessage } from './messages';
import { firstChars } from './sending';
import { storeSystemMessage, type SystemMessage } from './systemMessages';
import type { ChatThread } from './threads';
import type { SessionProfile } from './types';

type Person = Pick<MemberPerson, 'id' | 'name'>;

const commandIs = (lower: string, name: string) => lower === name || lower.startsWith(`${name} `);

/**
 * Whom "/nudge @…" means: the longest member name the text after the at sign starts with, so that
 * "Ana María" wins over "Ana"; failing that, the first word.
 */
export function nudgeTarget(afterAt: string, people: readonly Person[]): string {
  let best = '';
  for (const p of people) {
    if (p.name && p.name.length > best.length && afterAt.startsWith(p.name)) best = p.name;
  }
  return best || afterAt.split(/\s/, 1)[0]!;
}

/** The system message a command text stands for, or null when it is no known command. */
export function chatCommandMessage(
  actorName: string,
  threadName: string | null | undefined,
  text: string,
  people: readonly Person[],
): SystemMessage | null {
  const s = text.trim();
  const a = s.toLowerCase();
  if (a === '/celebrate' || a === '/celebrar') {
    return { content: `${actorName} celebró 🎉`, metadata: { action: 'celebrate' } };
  }
  if (commandIs(a, '/up')) {
    const up = s.slice(3).trim();
    return up
      ? { content: `${actorName} 👍\n${up}`, metadata: { action: 'up', up_message: up } }
      : { content: `${actorName} 👍`, metadata: { action: 'up' } };
  }
  if (commandIs(a, '/nudge')) {
    const u = s.slice(6).trim();
    let target: string;
    let note: string;
    if (u.startsWith('@')) {
      target = nudgeTarget(u.slice(1), people);
      note = u.slice(1 + target.length).trim();
    } else {
      target = threadName || 'el grupo';
      note = u;
    }
    const content = `${actorName} pidió la atención de ${target}`;
    return note
      ? {
          content: `${content}\n${note}`,
          metadata: { action: 'nudge', nudge_target: target, nudge_message: note },
        }
      : { content, metadata: { action: 'nudge', nudge_target: target } };
  }
  return null;
}

/** Stores the command's system message and returns it; null when the text is no known command. */
export async function runChatCommand(
  profile: SessionProfile,
  thread: Pick<ChatThread, 'id' | 'name'>,
  text: string,
  people: readonly Person[],
): Promise<ChatMessage | null> {
  const message = chatCommandMessage(profile.displayName, thread.name, text, people);
  if (!message) return null;
  const stored = await storeSystemMessage(profile, thread.id, message);
  void backendClient()
    .from('chat_threads')
    .update({
      last_message_at: stored.created_at,
      last_message: firstChars(stored.content, 100),
      last_sender_name: profile.displayName,
    })
    .eq('id', thread.id)
    .then(
      () => undefined,
      () => undefined,
    );
  return stored;
}

/** The people a text mentions: members other than the author whose "@name" occurs, each once. */
export function mentionedPeople<P extends Person>(
  authorId: string,
  content: string,
  people: readonly P[],
  memberIds: ReadonlySet<string>,
): P[] {
  const told = new Set<string>();
  const out: P[] = [];
  for (const p of people) {
    if (p.id === authorId || !memberIds.has(p.id) || told.has(p.id)) continue;
    if (!p.name || !content.includes(`@${p.name}`)) continue;
    told.add(p.id);
    out.push(p);
  }
  return out;
}

/** Tells each mentioned member through the assistant, one after the other; the first failure ends it. */
export async function notifyMentions(
  profile: SessionProfile,
  thread: Pick<ChatThread, 'id' | 'name'>,
  message: Pick<ChatMessage, 'content'>,
  people: readonly Pick<MemberPerson, 'id' | 'name' | 'institution_id'>[],
): Promise<void> {
  const rows =
    (unwrap(
      await backendClient().from('chat_thread_members').select('user_id').eq('thread_id', thread.id),
    ) as { user_id: string }[] | null) ?? [];
  const members = new Set(rows.map((r) => r.user_id));
  const preview = firstChars(message.content ?? '', 80);
  for (const person of mentionedPeople(profile.userId, message.content ?? '', people, members)) {
    unwrap(
      await backendClient().rpc('assistant_notify_user', {
        p_institution_id: person.institution_id,
        p_recipient_id: person.id,
        p_type: 'chat_message',
        p_title: `${profile.displayName} te mencionó en ${thread.name || 'el chat'}`,
        p_body: preview,
        p_metadata: {
          entity_type: 'chat_message',
          entity_id: thread.id,
          mention: true,
          sender: { user_id: profile.userId, name: profile.displayName },
          preview,
        },
      }),
    );
  }
}
