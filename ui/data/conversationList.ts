/** The shell's conversation-list refresh: list, unread counts and member ids together, then titles. */
import { identityGuard } from './identity';
import { loadUnreadCounts } from './readState';
import {
  listConversations,
  listMemberThreadIds,
  resolveConversationTitles,
  type ChatThread,
} from './threads';
import type { SessionProfile } from './types';

/** The part of the interface cache store the list refresh uses. */
export interface ThreadCacheStore<Entry> {
  /** Replaces the cached list; keeps cached, queued and refused messages only of the member conversations. */
  setCachedThreads(threads: ChatThread[], memberThreadIds?: string[]): void;
  cacheSnapshot(): { threads: ChatThread[]; rejected: Entry[] };
}

/** What the shell lends the refresh: its live state to read and the setters to install results. */
export interface ConversationListShell<Entry> {
  /** The signed-in profile as it is now (read again after every wait). */
  profile(): SessionProfile | null;
  showArchived(): boolean;
  openThreadId(): string | null;
  cache: ThreadCacheStore<Entry>;
  setThreads(threads: ChatThread[]): void;
  setUnreadCounts(counts: Map<string, number>): void;
  setTitles(titles: Map<string, string>): void;
  setRejected(entries: Entry[]): void;
  setOffline(offline: boolean): void;
  closeConversation(): void;
}

// Reloads overlap (a new message, a created group and a realtime change may each ask for one): the list a
// reload read may be older than one already installed, and must not replace it.
let started = 0;
let installed = 0;

export async function reloadConversationList<Entry>(shell: ConversationListShell<Entry>): Promise<void> {
  const profile = shell.profile();
  if (!profile) return;
  const guard = identityGuard(shell.profile, profile);
  const ticket = ++started;
  let threads: ChatThread[];
  try {
    const [list, counts, memberIds] = await Promise.all([
      listConversations(profile, shell.showArchived()),
      loadUnreadCounts(profile),
      listMemberThreadIds(profile),
    ]);
    if (!guard.stillCurrent() || ticket < installed) return;
    installed = ticket;
    threads = list;
    shell.setThreads(list);
    // Task chats are members too: their cached messages must survive although the list hides them.
    shell.cache.setCachedThreads(list, memberIds);
    shell.setRejected(shell.cache.cacheSnapshot().rejected);
    shell.setOffline(false);
    const open = shell.openThreadId();
    if (open) counts.set(open, 0);
    shell.setUnreadCounts(counts);
    if (open && !list.some((t) => t.id === open)) shell.closeConversation();
  } catch {
    if (!guard.stillCurrent() || ticket < installed) return;
    const cached = shell.cache.cacheSnapshot().threads;
    if (cached.length > 0) shell.setThreads(cached);
    shell.setOffline(true);
    return;
  }
  try {
    const titles = await resolveConversationTitles(threads, profile.userId);
    if (guard.stillCurrent() && ticket === installed) shell.setTitles(titles);
  } catch {
    /* the stored names stay */
  }
}
