/**
 * WhatsApp group links: the assistant service's WhatsApp calls, the link and people tables, the
 * recognition of messages the bridge brought in, and the send results of what is shared out.
 */
import { v5 as uuidV5 } from 'uuid';
import { accessToken, backendClient, INSTITUTION_HEADER } from './client';
import { unwrap } from './errors';
import type { ChatMessage } from './messages';
import { ASSISTANT_BASE, WHATSAPP_BRIDGE_NAMESPACE } from './settings';

/** "active", "paused", or anything else meaning not linked. */
export interface WhatsAppLink {
  id: string;
  thread_id: string;
  status: string;
  group_jid: string | null;
  announced_at: string | null;
}

export interface WhatsAppPerson {
  id: string;
  link_id: string;
  display_name: string | null;
  sw_user_id: string | null;
  match_source: string | null;
  matched_by: string | null;
  verified_at: string | null;
  created_at: string;
  updated_at: string;
  /** From the service; null when it did not give one (or could not be asked). */
  phone_e164: string | null;
}

export interface WhatsAppGroup {
  chat_id: string;
  name: string | null;
}

export interface WhatsAppGroups {
  groups: WhatsAppGroup[];
  /** "unverified" (the user's phone is not verified), "none" (no assistant yet), or another value. */
  source: string;
}

export type WhatsAppAction = 'message' | 'task' | 'file';
export type SendState = 'sent' | 'pending' | 'ambiguous' | 'failed';
export type WhatsAppErrorKind = 'unavailable' | 'forbidden' | 'error';

/** A failed service call; `status` is the HTTP status (401 without a token, 0 when nothing answered). */
export class WhatsAppError extends Error {
  readonly status: number;
  constructor(status: number) {
    super(`whatsapp-${status}`);
    this.status = status;
  }
}

const LINK_COLUMNS = 'id,thread_id,status,group_jid,announced_at';
const PEOPLE_COLUMNS =
  'id,link_id,display_name,sw_user_id,match_source,matched_by,verified_at,created_at,updated_at';

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const record = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export async function whatsappRequest(
  institutionId: string,
  path: string,
  method = 'GET',
  body?: unknown,
): Promise<unknown> {
  const token = await accessToken();
  if (!token) throw new WhatsAppError(401);
  const headers: Record<string, string> = {
    Authorization: `Bearer ${token}`,
    [INSTITUTION_HEADER]: institutionId,
    'Content-Type': 'application/json',
  };
  let response: Response;
  try {
    response = await fetch(`${ASSISTANT_BASE}/chat/whatsapp${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch {
    throw new WhatsAppError(0);
  }
  if (!response.ok) throw new WhatsAppError(response.status);
  const raw = await response.text().catch(() => {
    throw new WhatsAppError(0);
  });
  if (raw.trim() === '') return null;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    // A success whose body is not JSON: the service is not answering as it should.
    throw new WhatsAppError(502);
  }
}

const threadPath = (threadId: string) => `/links/${encodeURIComponent(threadId)}`;

/** The links of these conversations, by conversation id. */
export async function loadWhatsAppLinks(threadIds: readonly string[]): Promise<Map<string, WhatsAppLink>> {
  const links = new Map<string, WhatsAppLink>();
  if (threadIds.length === 0) return links;
  const rows = unwrap(
    await backendClient()
      .from('chat_whatsapp_links')
      .select(LINK_COLUMNS)
      .in('thread_id', [...threadIds]),
  ) as unknown as WhatsAppLink[];
  for (const row of rows) links.set(row.thread_id, row);
  return links;
}

/** The people of a link; their phone numbers only when the service gives them. */
export async function loadWhatsAppPeople(
  institutionId: string,
  threadId: string,
  linkId: string,
): Promise<WhatsAppPerson[]> {
  const rows = unwrap(
    await backendClient().from('chat_whatsapp_people').select(PEOPLE_COLUMNS).eq('link_id', linkId),
  ) as unknown as Omit<WhatsAppPerson, 'phone_e164'>[];
  const phones = new Map<string, string>();
  try {
    const answer = record(await whatsappRequest(institutionId, `${threadPath(threadId)}/people`));
    for (const item of Array.isArray(answer.items) ? answer.items : []) {
      const { id, phone_e164 } = record(item);
      if (typeof id === 'string' && typeof phone_e164 === 'string') phones.set(id, phone_e164);
    }
  } catch {
    // Without the service the people are still shown, only without numbers.
  }
  return rows.map((row) => ({ ...row, phone_e164: phones.get(row.id) ?? null }));
}

export async function listWhatsAppGroups(institutionId: string, threadId: string): Promise<WhatsAppGroups> {
  const answer = record(
    await whatsappRequest(institutionId, `/groups?thread_id=${encodeURIComponent(threadId)}`),
  );
  const groups: WhatsAppGroup[] = [];
  for (const g of Array.isArray(answer.groups) ? answer.groups : []) {
    const { chat_id, name } = record(g);
    if (typeof chat_id === 'string' && chat_id.trim() !== '') groups.push({ chat_id, name: text(name) });
  }
  return { groups, source: text(answer.source) ?? '' };
}

/** Links the conversation; the answer's `status` ("paused" when the announcement did not arrive). */
export async function linkWhatsAppGroup(
  institutionId: string,
  threadId: string,
  groupJid: string,
): Promise<string | null> {
  const answer = await whatsappRequest(institutionId, '/links', 'POST', {
    thread_id: threadId,
    group_jid: groupJid,
    tasks: false,
    checks: false,
    questions: false,
  });
  return text(record(answer).status);
}

export async function unlinkWhatsAppGroup(institutionId: string, threadId: string): Promise<void> {
  await whatsappRequest(institutionId, threadPath(threadId), 'DELETE');
}

export async function assignWhatsAppPerson(
  institutionId: string,
  threadId: string,
  personId: string,
  userId: string | null,
): Promise<void> {
  await whatsappRequest(institutionId, `${threadPath(threadId)}/people`, 'POST', {
    person_id: personId,
    sw_user_id: userId,
  });
}

/** Sends a message, task or file to the linked group; the answer as it came. */
export async function sendToWhatsApp(
  institutionId: string,
  threadId: string,
  action: WhatsAppAction,
  sourceId: string,
  key: string,
): Promise<unknown> {
  return whatsappRequest(institutionId, '/send', 'POST', {
    thread_id: threadId,
    action,
    source_id: sourceId,
    idempotency_key: key,
  });
}

export function sendStateOf(answer: unknown): SendState {
  switch (record(answer).status) {
    case 'sent':
      return 'sent';
    case 'queued':
    case 'sending':
      return 'pending';
    case 'ambiguous':
      return 'ambiguous';
    default:
      return 'failed';
  }
}

export function whatsappErrorKind(error: unknown): WhatsAppErrorKind {
  if (error instanceof WhatsAppError && error.status === 503) return 'unavailable';
  if (error instanceof WhatsAppError && error.status === 403) return 'forbidden';
  return 'error';
}

/** The WhatsApp person of a message that really came through the bridge, or null. */
export function bridgedPersonId(message: ChatMessage): string | null {
  const meta = message.metadata;
  if (!meta || meta.source !== 'whatsapp') return null;
  const personId = record(meta.whatsapp).person_id;
  if (typeof personId !== 'string' || personId === '' || !message.sender_id) return null;
  // Anybody can write "whatsapp" into metadata; only the bridge writes as the derived sender.
  const derived = uuidV5(`persona:${personId}`, WHATSAPP_BRIDGE_NAMESPACE);
  return message.sender_id.toLowerCase() === derived ? personId : null;
}

export function isBridgedMessage(message: ChatMessage): boolean {
  return bridgedPersonId(message) !== null;
}

/** The failure text of recognising a person: a refusal, or anything else. */
export function assignFailureKey(error: unknown): 'wa_no_permission' | 'wa_error' {
  return error instanceof WhatsAppError && error.status === 403 ? 'wa_no_permission' : 'wa_error';
}

/** The name to show for a message's author, with what is known of a bridged sender. */
export function bridgedSenderName(
  message: ChatMessage,
  people: readonly WhatsAppPerson[],
  users: readonly { id: string; name: string }[],
): string | null {
  const personId = bridgedPersonId(message);
  if (personId === null) return message.sender_name;
  const person = people.find((p) => p.id === personId);
  const user = person?.sw_user_id ? users.find((u) => u.id === person.sw_user_id) : undefined;
  return (
    user?.name ||
    person?.display_name ||
    person?.phone_e164 ||
    text(record(message.metadata?.whatsapp).display_name) ||
    message.sender_name
  );
}

/**
 * The send results of one session, by source id. A source already on its way is not sent again,
 * and every attempt (a retry too) uses the source id as its key, so the service sends it once.
 */
export class WhatsAppSends {
  private readonly states = new Map<string, SendState>();
  private readonly inFlight = new Set<string>();

  constructor(private readonly onChange: (states: ReadonlyMap<string, SendState>) => void) {}

  stateOf(sourceId: string): SendState | undefined {
    return this.states.get(sourceId);
  }

  async send(
    institutionId: string,
    threadId: string,
    action: WhatsAppAction,
    sourceId: string,
  ): Promise<SendState | null> {
    if (this.inFlight.has(sourceId)) return null;
    this.inFlight.add(sourceId);
    let state: SendState;
    try {
      state = sendStateOf(await sendToWhatsApp(institutionId, threadId, action, sourceId, sourceId));
    } catch {
      state = 'failed';
    } finally {
      this.inFlight.delete(sourceId);
    }
    this.states.set(sourceId, state);
    this.onChange(new Map(this.states));
    return state;
  }
}
