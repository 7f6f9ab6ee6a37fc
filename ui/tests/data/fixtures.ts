// Demo accounts and ids of the local backend's seed, and a way to load the data layer afresh.
import { vi } from 'vitest';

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
