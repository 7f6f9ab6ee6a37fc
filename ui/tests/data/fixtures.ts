// Demo accounts and ids of the local backend's seed, and a way to load the data layer afresh.
import { vi } from 'vitest';
import { execFileSync } from 'node:child_process';

export const PASSWORD = 'velmo-demo-2026';
export const COMPANY_A = '0a000000-0000-4000-8000-000000000001';
export const COMPANY_B = '0b000000-0000-4000-8000-000000000002';
export const BRUNO = { email: 'bruno@velmo.test', authId: 'a0000000-0000-4000-8000-000000000002' };
export const BRUNO_ROW_A = '5a000000-0000-4000-8000-000000000002';
export const ANA = { email: 'ana@velmo.test', authId: 'a0000000-0000-4000-8000-000000000001' };

/** A data layer with fresh module state (one client per load), optionally on another backend address. */
export async function freshDataLayer(backendUrl?: string) {
  vi.resetModules();
  if (backendUrl) {
    vi.stubEnv('VITE_VQUIRA_BACKEND_URL', backendUrl);
    vi.stubEnv('VITE_VQUIRA_PLATFORM_URL', `${backendUrl}/platform`);
  }
  const session = await import('../../data/session');
  const client = await import('../../data/client');
  const account = await import('../../data/account');
  const cache = await import('../../data/profileCache');
  return { session, client, account, cache };
}

/** Records every request the page makes while still sending it. */
export function recordRequests() {
  const seen: { url: string; headers: Headers }[] = [];
  const realFetch = globalThis.fetch;
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
    seen.push({ url, headers });
    return realFetch(input, init);
  });
  return { seen, restore: () => spy.mockRestore() };
}

export const USER = {
  ana: '5a000000-0000-4000-8000-000000000001',
  bruno: BRUNO_ROW_A,
  carla: '5a000000-0000-4000-8000-000000000003',
  diego: '5b000000-0000-4000-8000-000000000004',
  elena: '5b000000-0000-4000-8000-000000000005',
} as const;
export const EMAIL = {
  ana: ANA.email,
  bruno: BRUNO.email,
  carla: 'carla@velmo.test',
  diego: 'diego@velmo.test',
  elena: 'elena@velmo.test',
} as const;
/** Seeded conversation number 1 to 11 (see the seed's header). */
export const THREAD = (n: number) => `d0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const PROJECT_FARO = 'f1000000-0000-4000-8000-000000000001';
export const CLIENT_MIRAMAR = { id: 'c1000000-0000-4000-8000-000000000001', name: 'Hotel Miramar' };

/** A fresh data layer signed in as one demo person, with the conversation modules loaded on it. */
export async function signedInAs(email: string, backendUrl?: string) {
  const layer = await freshDataLayer(backendUrl);
  const profile = await layer.session.signIn(email, PASSWORD);
  return {
    ...layer,
    profile,
    threads: await import('../../data/threads'),
    readState: await import('../../data/readState'),
    conversationList: await import('../../data/conversationList'),
    groups: await import('../../data/groups'),
    members: await import('../../data/members'),
    groupEditing: await import('../../data/groupEditing'),
  };
}

/** Runs SQL as the database owner, to arrange and inspect rows behind the page's back. */
export function sql(query: string): string {
  const url = process.env.VQUIRA_DB_URL;
  if (!url) throw new Error('VQUIRA_DB_URL is not set: start the local backend first');
  return execFileSync('psql', [url, '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-c', query], {
    encoding: 'utf8',
  }).trim();
}

/**
 * Answers matching backend requests with a refusal instead of sending them (a failure the local
 * backend cannot be made to produce on demand); every other request goes out as usual.
 */
export function failRequests(match: (url: string, method: string) => boolean) {
  const realFetch = globalThis.fetch;
  const failed: string[] = [];
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const method = (init?.method ?? (input instanceof Request ? input.method : 'GET')).toUpperCase();
    if (!match(decodeURIComponent(url), method)) return realFetch(input, init);
    failed.push(`${method} ${url}`);
    const body = { code: 'P0001', message: 'injected failure', details: null, hint: null };
    return Promise.resolve(
      new Response(JSON.stringify(body), { status: 400, headers: { 'Content-Type': 'application/json' } }),
    );
  });
  return { failed, restore: () => spy.mockRestore() };
}
