/** The outbox: texts that could not go out for lack of network, sent again in order later. */
import { isNetworkError } from './errors';
import { isChatCommand } from './sending';

const PERMANENT_STATUS = new Set([400, 403, 404, 409, 422]);
const PERMANENT_CODES = new Set(['42501', '22P02', '23502', '23503', '23514', 'PGRST116']);

/** A refusal that a later attempt would meet again: the entry goes to the rejected list. */
export function isPermanentRejection(error: unknown): boolean {
  if (!error || typeof error !== 'object') return false;
  const { status, code } = error as { status?: unknown; code?: unknown };
  return (
    (typeof status === 'number' && PERMANENT_STATUS.has(status)) ||
    (typeof code === 'string' && PERMANENT_CODES.has(code))
  );
}

/**
 * Sends the entries in order. A permanent refusal moves an entry to the rejected list and the flush
 * goes on; any other failure stops it, keeping that entry and all after it. Chat commands are never
 * sent from here: they are rejected without a request. True when every entry was handled.
 */
export async function flushOutbox<E extends { content: string }>(
  queue: readonly E[],
  send: (entry: E) => Promise<unknown>,
  onSent: (entry: E) => void,
  onRejected: (entry: E) => void,
): Promise<boolean> {
  for (const entry of queue) {
    if (isChatCommand(entry.content)) {
      onSent(entry);
      onRejected(entry);
      continue;
    }
    try {
      await send(entry);
      onSent(entry);
    } catch (error) {
      if (isNetworkError(error) || !isPermanentRejection(error)) return false;
      onSent(entry);
      onRejected(entry);
    }
  }
  return true;
}
