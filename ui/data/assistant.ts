/** Questions to the platform's assistant ("/ask "): the answer is shown to the asker only, never stored. */
import { accessToken, getCurrentInstitution, INSTITUTION_HEADER } from './client';
import type { ChatMessage } from './messages';
import { ASSISTANT_BASE } from './settings';
import type { SessionProfile } from './types';

const QUESTION = /^\/ask /i;

/** The question of a draft that asks the assistant, or null when the draft is something else. */
export function questionOf(draft: string): string | null {
  const text = draft.trimStart();
  return QUESTION.test(text) ? text.slice(5).trim() : null;
}

/**
 * The text of an HTML answer's body. The markup is parsed into an inert document (no scripts run,
 * nothing is loaded) and only its text is kept, so the answer is never rendered as markup.
 */
export function plainTextOfHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return doc.body?.textContent ?? '';
}

export async function askAssistant(
  profile: SessionProfile,
  threadId: string,
  question: string,
): Promise<string> {
  const token = await accessToken();
  if (!token) throw new Error('session');
  const response = await fetch(`${ASSISTANT_BASE}/chat/ask`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${token}`,
      [INSTITUTION_HEADER]: getCurrentInstitution() ?? profile.institutionId,
    },
    body: JSON.stringify({
      thread_id: threadId,
      institution_id: profile.institutionId,
      user_id: profile.userId,
      question,
    }),
  });
  if (!response.ok) throw new Error('ask');
  const body = (await response.json()) as { html?: unknown };
  return plainTextOfHtml(typeof body.html === 'string' ? body.html : '');
}

/** The local message that shows an answer in the open conversation. */
export function answerMessage(threadId: string, assistantName: string, answer: string): ChatMessage {
  return {
    id: crypto.randomUUID(),
    thread_id: threadId,
    sender_id: 'ai',
    sender_name: assistantName,
    message_type: 'ai_ask_combined',
    content: answer,
    metadata: null,
    created_at: new Date().toISOString(),
  };
}
