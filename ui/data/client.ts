/** The one backend client and the request plumbing every data module uses. */
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { enHost } from '../device/puente';
import { almacenSesion } from '../device/sesion';
import { BACKEND_URL, PLATFORM_BASE, PUBLISHABLE_KEY } from './settings';

export const SESSION_STORAGE_KEY = 'vquira_sesion_velmo';
export const INSTITUTION_HEADER = 'x-velmo-institution-id';

let currentInstitution: string | null = null;

export function setCurrentInstitution(id: string | null): void {
  currentInstitution = id;
}

export function getCurrentInstitution(): string | null {
  return currentInstitution;
}

function addressOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  if (typeof Request !== 'undefined' && input instanceof Request) return input.url;
  return String(input);
}

/** Every request of the client: table and procedure calls carry the institution header. */
export function institutionFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const address = addressOf(input);
  if (currentInstitution && address.startsWith(`${BACKEND_URL}/rest/v1/`)) {
    const base =
      init?.headers ?? (typeof Request !== 'undefined' && input instanceof Request ? input.headers : {});
    const headers = new Headers(base);
    headers.set(INSTITUTION_HEADER, currentInstitution);
    return fetch(input, { ...init, headers });
  }
  return fetch(input, init);
}

// Inside the host there is one page only: the client's cross-tab lock would just add waiting.
const passThroughLock = <R>(_name: string, _timeout: number, fn: () => Promise<R>): Promise<R> => fn();

let client: SupabaseClient | null = null;

export function backendClient(): SupabaseClient {
  if (client) return client;
  client = createClient(BACKEND_URL, PUBLISHABLE_KEY, {
    global: { fetch: institutionFetch },
    auth: {
      persistSession: true,
      storageKey: SESSION_STORAGE_KEY,
      storage: almacenSesion,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      ...(enHost() ? { lock: passThroughLock } : {}),
    },
  });
  // Only profile queries retry (on their own schedule); the query builder would otherwise retry every
  // read on network errors by itself. The client offers no creation option for this, so the setting
  // is made on its REST part, which every table and procedure call is built from.
  (client as unknown as { rest: { retry?: boolean } }).rest.retry = false;
  return client;
}

export async function accessToken(): Promise<string | null> {
  try {
    const { data } = await backendClient().auth.getSession();
    return data.session?.access_token ?? null;
  } catch {
    return null;
  }
}

/** A platform API request with the user's token; the response is the caller's to read. */
export async function platformFetch(url: string, init: RequestInit = {}): Promise<Response> {
  if (!url.startsWith(`${PLATFORM_BASE}/`)) throw new Error('velmo-api-url');
  const token = await accessToken();
  if (!token) throw new Error('session');
  const headers = new Headers(init.headers);
  headers.set('Authorization', `Bearer ${token}`);
  if (currentInstitution) headers.set(INSTITUTION_HEADER, currentInstitution);
  return fetch(url, { ...init, headers });
}

export class PlatformError extends Error {
  readonly status: number;
  constructor(status: number) {
    super('velmo-api');
    this.status = status;
  }
}

export async function platformPost<T = unknown>(path: string, body: unknown): Promise<T> {
  const response = await platformFetch(`${PLATFORM_BASE}${path.startsWith('/') ? path : `/${path}`}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new PlatformError(response.status);
  return (await response.json()) as T;
}
