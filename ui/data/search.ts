/** Searching the text and voice-note transcripts of every conversation the user belongs to. */
import { backendClient } from './client';
import { unwrap } from './errors';
import { pairCursorFilter, type ChatMessage } from './messages';
import { resolveConversationTitles, type ChatThread } from './threads';
import type { SessionProfile } from './types';

export interface SearchCursor {
  created_at: string;
  id: string;
}

export interface SearchResult {
  thread_id: string;
  thread_name: string;
  mensaje: ChatMessage;
  fragmento: string;
}

export interface SearchPage {
  resultados: SearchResult[];
  hayMas: boolean;
  cursor: SearchCursor | null;
}

export const SEARCH_PAGE_SIZE = 50;
/** Conversation ids per query: keeps each request's address short whatever the number of memberships. */
export const SEARCH_CHUNK = 40;
const BEFORE_MATCH = 55;
const AFTER_MATCH = 85;

/**
 * The longest text searched. The pattern travels in the request's address, and a longer one (escaped
 * and encoded, beside the conversation ids) would overrun what the backend accepts in one request.
 */
export const MAX_SEARCH_CHARS = 1000;

const EMPTY: SearchPage = { resultados: [], hayMas: false, cursor: null };

/** A pattern that finds the text anywhere, its own "%", "_" and backslashes taken literally. */
export function containsPattern(query: string): string {
  return `%${query.trim().replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

export function chunks<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** Newest first, ties by id, as the message pages order. */
function newestFirst(a: ChatMessage, b: ChatMessage): number {
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/**
 * The excerpt of a result: the content, or the transcript when only it holds the needle, from a little
 * before the match to a little after it.
 */
export function searchExcerpt(message: Pick<ChatMessage, 'content' | 'metadata'>, needle: string): string {
  const content = message.content ?? '';
  const transcript = message.metadata?.transcript;
  const candidates = typeof transcript === 'string' ? [content, transcript] : [content];
  const text = candidates.find((t) => t.toLocaleLowerCase().includes(needle)) ?? content;
  const at = text.toLocaleLowerCase().indexOf(needle);
  if (at < 0) return text.slice(0, AFTER_MATCH);
  return text.slice(Math.max(0, at - BEFORE_MATCH), at + needle.length + AFTER_MATCH);
}

async function memberThreadIds(profile: SessionProfile): Promise<string[]> {
  const rows =
    (unwrap(
      await backendClient().from('chat_thread_members').select('thread_id').eq('user_id', profile.userId),
    ) as { thread_id: string }[] | null) ?? [];
  return [...new Set(rows.map((r) => r.thread_id))];
}

export async function searchMessages(
  profile: SessionProfile,
  query: string,
  threadId?: string | null,
  cursor?: SearchCursor | null,
  pageSize = SEARCH_PAGE_SIZE,
): Promise<SearchPage> {
  const needle = query.trim().toLocaleLowerCase();
  if (!needle) return EMPTY;
  if (query.trim().length > MAX_SEARCH_CHARS) throw new Error('search');
  let threads = await memberThreadIds(profile);
  if (threadId) threads = threads.filter((id) => id === threadId);
  if (threads.length === 0) return EMPTY;

  const pattern = containsPattern(query);
  const db = backendClient();
  const search = (ids: string[], column: string) => {
    let q = db.from('chat_messages').select('*').in('thread_id', ids).ilike(column, pattern);
    if (cursor) q = q.or(pairCursorFilter(cursor));
    return q
      .order('created_at', { ascending: false })
      .order('id', { ascending: false })
      .limit(pageSize + 1);
  };
  const found = new Map<string, ChatMessage>();
  for (const ids of chunks(threads, SEARCH_CHUNK)) {
    const [inText, inTranscript] = await Promise.all([
      search(ids, 'content'),
      search(ids, 'metadata->>transcript'),
    ]);
    for (const rows of [unwrap(inText), unwrap(inTranscript)] as (ChatMessage[] | null)[]) {
      for (const row of rows ?? []) found.set(row.id, row);
    }
  }
  const all = [...found.values()].sort(newestFirst);
  const page = all.slice(0, pageSize);
  const last = page.at(-1);

  const pageThreads = [...new Set(page.map((m) => m.thread_id))];
  let titles = new Map<string, string>();
  if (pageThreads.length > 0) {
    const rows =
      (unwrap(
        await db.from('chat_threads').select('id,name,context_type,context_id').in('id', pageThreads),
      ) as ChatThread[] | null) ?? [];
    titles = await resolveConversationTitles(rows, profile.userId);
  }
  return {
    resultados: page.map((m) => ({
      thread_id: m.thread_id,
      thread_name: titles.get(m.thread_id) ?? '',
      mensaje: m,
      fragmento: searchExcerpt(m, needle),
    })),
    hayMas: all.length > pageSize,
    cursor: last ? { created_at: last.created_at, id: last.id } : null,
  };
}
