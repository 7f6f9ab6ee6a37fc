/**
 * Following the open conversation: its message, member, reaction and typing channels. Every change
 * reloads through the normal loads; a burst of message events gives one read mark, 250 ms after the last.
 */
import { openConversation, type ConversationShell } from './conversation';
import { identityGuard } from './identity';
import { loadReactions } from './reactions';
import { loadReadReceipts, markRead } from './readState';
import type { SessionProfile } from './types';
import {
  closesConversation,
  joinTyping,
  watchConversation,
  watchConversationList,
  watchMembers,
  watchReactions,
  watchUserEvents,
} from './realtime';

export const MARK_READ_DELAY_MS = 250;
export const TYPING_CLEAR_MS = 3000;

export interface FollowShell extends ConversationShell {
  /** The name of who is typing in the open conversation, or null when nobody is. */
  setTyping(name: string | null): void;
}

export interface Following {
  /** Called on every change of the composer text: tells the others, at most every 1.5 s. */
  typing(): void;
  stop(): void;
}

export function followConversation(shell: FollowShell, threadId: string): Following {
  const stillOpen = () => shell.serie.activo === threadId && shell.profile() !== null;
  let markTimer: ReturnType<typeof setTimeout> | undefined;
  let typingTimer: ReturnType<typeof setTimeout> | undefined;

  const reload = () => void openConversation(shell, { id: threadId }, false);

  const onMessages = () => {
    reload();
    clearTimeout(markTimer);
    markTimer = setTimeout(() => {
      const profile = shell.profile();
      if (profile && stillOpen()) markRead(threadId, profile.userId).catch(() => undefined);
    }, MARK_READ_DELAY_MS);
  };

  // Loads whose result is installed only while the same person has the same conversation open.
  const refresh = <T>(load: (profile: SessionProfile) => Promise<T>, install: (v: T) => void) => {
    const profile = shell.profile();
    if (!profile) return;
    const guard = identityGuard(shell.profile, profile);
    load(profile).then(
      (value) => {
        if (guard.stillCurrent() && stillOpen()) install(value);
      },
      () => undefined,
    );
  };

  // A join after the socket was down reloads what may have changed meanwhile: messages, read marks,
  // reactions and members all come with the reload. The first join follows the opening's own load.
  let joins = 0;
  const onJoined = () => {
    if (joins++ > 0) reload();
  };
  const stopConversation = watchConversation(
    threadId,
    onMessages,
    () =>
      refresh(
        (p) => loadReadReceipts(threadId, p.userId),
        (r) => shell.setReadReceipts(r),
      ),
    onJoined,
  );
  const stopMembers = watchMembers(threadId, () => {
    shell.setMemberIds(new Set());
    reload();
  });
  const stopReactions = watchReactions(threadId, () =>
    refresh(
      () => loadReactions(threadId),
      (rows) => shell.setReactions(rows),
    ),
  );
  const typing = joinTyping(threadId, (name) => {
    if (!name || name === shell.profile()?.displayName || !stillOpen()) return;
    shell.setTyping(name);
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => shell.setTyping(null), TYPING_CLEAR_MS);
  });

  return {
    typing() {
      const profile = shell.profile();
      if (profile && stillOpen()) typing.send(profile);
    },
    stop() {
      clearTimeout(markTimer);
      clearTimeout(typingTimer);
      stopConversation();
      stopMembers();
      stopReactions();
      typing.close();
    },
  };
}

export interface SessionFeedShell {
  profile(): SessionProfile | null;
  serie: { activo: string | null };
  closeConversation(): void;
  reloadConversationList(): Promise<void>;
}

/**
 * The signed-in person's list and user channels: every event, and every join of the list's channel,
 * reloads the list; a removal, deletion or archive of the open conversation closes it first. Returns
 * the stop.
 */
export function followSession(shell: SessionFeedShell): () => void {
  const profile = shell.profile();
  if (!profile) return () => undefined;
  const guard = identityGuard(shell.profile, profile);
  const reload = () => {
    if (guard.stillCurrent()) void shell.reloadConversationList();
  };
  const stopList = watchConversationList(profile.userId, reload);
  const stopUser = watchUserEvents(profile.userId, (event) => {
    if (!guard.stillCurrent()) return;
    if (shell.serie.activo === event.thread_id && closesConversation(event)) shell.closeConversation();
    reload();
  });
  return () => {
    stopList();
    stopUser();
  };
}
