/** The session layer's error kind, and the request helpers every data module shares. */
export type CodigoPuente = 'credenciales' | 'sin_perfil' | 'sin_red' | 'servidor';

export class ErrorPuente extends Error {
  readonly codigo: CodigoPuente;
  constructor(codigo: CodigoPuente, message?: string) {
    super(message || codigo);
    this.name = 'ErrorPuente';
    this.codigo = codigo;
  }
}

/** An error as the backend reports it: at least a message, often a code and an HTTP status. */
export interface BackendError {
  message: string;
  code?: string;
  status?: number;
  details?: string | null;
  hint?: string | null;
}

/** The one result rule: a present error is thrown as it came, otherwise the data is returned. */
export function unwrap<T>(result: { data: T; error: unknown }): T {
  if (result.error) throw result.error;
  return result.data;
}

const NETWORK_PATTERN =
  /Failed to fetch|NetworkError|Load failed|fetch failed|network|timed? ?out|ECONN|ENOTFOUND|AuthRetryableFetchError/i;

export function isNetworkError(error: unknown): boolean {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return true;
  let text: string;
  if (error instanceof Error) {
    text = `${error.name} ${error.message}`;
  } else if (error && typeof error === 'object' && 'message' in error) {
    text = String((error as { message: unknown }).message);
  } else {
    text = String(error);
  }
  return NETWORK_PATTERN.test(text);
}

export const BACKOFF_SCHEDULE_MS = [500, 1000, 2000] as const;

interface Retryable {
  retry?: (enabled: boolean) => unknown;
}

type QueryResult<T> = { data: T | null; error: unknown };

/**
 * Runs a query, retrying on error after 500, 1000 and 2000 ms. `makeQuery` builds a fresh query
 * each run; the library's own retry is switched off so that only this schedule applies.
 */
export async function withBackoff<T>(
  makeQuery: () => PromiseLike<QueryResult<T>> & Retryable,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<QueryResult<T>> {
  for (let attempt = 0; ; attempt++) {
    let result: QueryResult<T>;
    try {
      const query = makeQuery();
      if (typeof query.retry === 'function') query.retry(false);
      result = await query;
    } catch (error) {
      result = { data: null, error };
    }
    const delay = BACKOFF_SCHEDULE_MS[attempt];
    if (!result.error || delay === undefined) return result;
    await sleep(delay);
  }
}
