/** Emoji reactions on messages: loading a conversation's rows and toggling the user's own. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { ChatMessage, ReactionRow } from './messages';
import type { SessionProfile } from './types';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🙏'] as const;
export const MAX_REACTION_CODE_POINTS = 16;

const NOT_REACTABLE = new Set(['system', 'task', 'taskReactivated', 'ai_ask_combined']);
const SYNTHETIC_PREFIX = 'synthetic_task_';

export function isReactable(message: Pick<ChatMessage, 'id' | 'message_type'>): boolean {
  return !NOT_REACTABLE.has(message.message_type) && !message.id.startsWith(SYNTHETIC_PREFIX);
}

/** Ids of the rows last loaded for each conversation: a deletion event may carry nothing but the id. */
const loadedIds = new Map<string, Set<string>>();

export function reactionIdsOf(threadId: string): ReadonlySet<string> {
  return loadedIds.get(threadId) ?? new Set();
}

export function forgetReactionIds(threadId: string): void {
  loadedIds.delete(threadId);
}

export async function loadReactions(threadId: string): Promise<ReactionRow[]> {
  const rows =
    (unwrap(await backendClient().from('chat_message_reactions').select('*').eq('thread_id', threadId)) as
      ReactionRow[] | null) ?? [];
  loadedIds.set(threadId, new Set(rows.map((r) => r.id)));
  return rows;
}

/** Adds the user's reaction, or removes it when it is there already. */
export async function toggleReaction(
  profile: SessionProfile,
  message: Pick<ChatMessage, 'id' | 'thread_id' | 'message_type'>,
  emoji: string,
): Promise<void> {
  const length = Array.from(emoji).length;
  if (length === 0 || length > MAX_REACTION_CODE_POINTS || !isReactable(message)) throw new Error('reaction');
  const client = backendClient();
  const own = unwrap(
    await client
      .from('chat_message_reactions')
      .select('id')
      .eq('message_id', message.id)
      .eq('user_id', profile.userId)
      .eq('emoji', emoji)
      .limit(1)
      .maybeSingle(),
  ) as { id: string } | null;
  if (own) {
    unwrap(
      await client.from('chat_message_reactions').delete().eq('id', own.id).eq('user_id', profile.userId),
    );
    return;
  }
  const { error } = await client.from('chat_message_reactions').insert({
    message_id: message.id,
    thread_id: message.thread_id,
    user_id: profile.userId,
    emoji,
  });
  // Another device added the same reaction first: it is there, which is what was asked.
  if (error && (error as { code?: string }).code !== '23505') throw error;
}
