/** The system messages that tell a conversation who created it and who came and went (stored in Spanish). */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { ChatMessage, MessageMetadata } from './messages';
import type { SessionProfile } from './types';

export type MemberAction = 'member_added' | 'member_removed' | 'member_left';

export interface MemberChangeMetadata {
  action: MemberAction;
  target_user_id: string;
  target_user_name: string;
}

export interface SystemMessage {
  content: string;
  metadata: MemberChangeMetadata | MessageMetadata | null;
}

export function groupCreatedMessage(actorName: string): SystemMessage {
  return { content: `${actorName} creó este chat`, metadata: null };
}

export function memberAddedMessage(actorName: string, targetId: string, targetName: string): SystemMessage {
  return {
    content: `${actorName} agregó a ${targetName}`,
    metadata: { action: 'member_added', target_user_id: targetId, target_user_name: targetName },
  };
}

/** Removing oneself is leaving; an unnamed removed person is recorded under the actor's name. */
export function memberRemovedMessage(
  actor: Pick<SessionProfile, 'userId' | 'displayName'>,
  targetId: string,
  targetName: string,
): SystemMessage {
  if (targetId === actor.userId) {
    return {
      content: `${actor.displayName} salió del grupo`,
      metadata: { action: 'member_left', target_user_id: targetId, target_user_name: actor.displayName },
    };
  }
  return {
    content: `${actor.displayName} quitó a ${targetName} del grupo`,
    metadata: {
      action: 'member_removed',
      target_user_id: targetId,
      target_user_name: targetName || actor.displayName,
    },
  };
}

const systemRow = (profile: SessionProfile, threadId: string, message: SystemMessage) => ({
  thread_id: threadId,
  sender_id: profile.userId,
  sender_name: profile.displayName,
  message_type: 'system',
  content: message.content,
  metadata: message.metadata,
});

/**
 * Writes a system message as the acting user; the backend gives its id. Nothing is read back: the
 * notice of leaving is written by someone who may no longer read the conversation.
 */
export async function insertSystemMessage(
  profile: SessionProfile,
  threadId: string,
  message: SystemMessage,
): Promise<void> {
  unwrap(
    await backendClient()
      .from('chat_messages')
      .insert(systemRow(profile, threadId, message)),
  );
}

/** As `insertSystemMessage`, for a member of the conversation: the stored row comes back. */
export async function storeSystemMessage(
  profile: SessionProfile,
  threadId: string,
  message: SystemMessage,
): Promise<ChatMessage> {
  return unwrap(
    await backendClient()
      .from('chat_messages')
      .insert(systemRow(profile, threadId, message))
      .select('*')
      .single(),
  ) as ChatMessage;
}
