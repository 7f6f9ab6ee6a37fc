/** Searching the text and voice-note transcripts of every conversation the user belongs to. */
import { backendClient } from './client';
import { unwrap } from './errors';
import type { ChatMessage } from './messages';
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
const BEFORE_MATCH = 55;
const AFTER_MATCH = 85;

/** The longest text searched; the backend refuses longer ones. */
export const MAX_SEARCH_CHARS = 1000;

const EMPTY: SearchPage = { resultados: [], hayMas: false, cursor: null };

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

async function pageTitles(page: ChatMessage[], profile: SessionProfile): Promise<Map<string, string>> {
  const ids = [...new Set(page.map((m) => m.thread_id))];
  if (ids.length === 0) return new Map();
  const rows =
    (unwrap(
      await backendClient().from('chat_threads').select('id,name,context_type,context_id').in('id', ids),
    ) as ChatThread[] | null) ?? [];
  return resolveConversationTitles(rows, profile.userId);
}

/**
 * One page of the messages of the user's conversations (or of one of them) whose text or transcript
 * holds the query. The backend searches all the conversations in one statement, the query travelling
 * in the request's body, so the address stays short however many conversations the user has.
 */
export async function searchMessages(
  profile: SessionProfile,
  query: string,
  threadId?: string | null,
  cursor?: SearchCursor | null,
  pageSize = SEARCH_PAGE_SIZE,
): Promise<SearchPage> {
  const text = query.trim();
  const needle = text.toLocaleLowerCase();
  if (!needle) return EMPTY;
  if (text.length > MAX_SEARCH_CHARS) throw new Error('search');
  const rows =
    (unwrap(
      await backendClient().rpc('chat_search_messages', {
        p_user_id: profile.userId,
        p_text: text,
        p_thread_id: threadId || null,
        p_before_at: cursor?.created_at ?? null,
        p_before_id: cursor?.id ?? null,
        p_limit: pageSize + 1,
      }),
    ) as ChatMessage[] | null) ?? [];
  const page = rows.slice(0, pageSize);
  const last = page.at(-1);
  const titles = await pageTitles(page, profile);
  return {
    resultados: page.map((m) => ({
      thread_id: m.thread_id,
      thread_name: titles.get(m.thread_id) ?? '',
      mensaje: m,
      fragmento: searchExcerpt(m, needle),
    })),
    hayMas: rows.length > pageSize,
    cursor: last ? { created_at: last.created_at, id: last.id } : null,
  };
}
