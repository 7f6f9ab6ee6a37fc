// Helpers of the realtime tests: waiting for what a subscription receives, and direct SQL for the
// changes no client may make (deleting a conversation).
import { execFileSync } from 'node:child_process';
import { createClient, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the local backend (run through scripts/test-all)`);
  return value;
}

export const backendUrl = required('VQUIRA_BACKEND_URL');
export const anonKey = required('VQUIRA_ANON_KEY');
const dbUrl = required('VQUIRA_DB_URL');

export const COMPANY_A = '0a000000-0000-4000-8000-000000000001';
export const ANA = '5a000000-0000-4000-8000-000000000001';
export const thread = (n: number) => `d0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const DESIGN_GROUP = thread(3); // Ana, Bruno, Carla

export function newClient(): SupabaseClient {
  return createClient(backendUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
  });
}

export async function signedIn(email: string): Promise<SupabaseClient> {
  const client = newClient();
  const { error } = await client.auth.signInWithPassword({ email, password: 'velmo-demo-2026' });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

export async function accessToken(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  if (!data.session) throw new Error('no session');
  return data.session.access_token;
}

export function sql(statement: string): string {
  return execFileSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', dbUrl, '-c', statement], {
    encoding: 'utf8',
  }).trim();
}

export interface Received<T> {
  items: T[];
  next(predicate: (item: T) => boolean, ms?: number): Promise<T>;
}

export function collector<T>(): Received<T> & { push(item: T): void } {
  const items: T[] = [];
  const waiters: { predicate: (item: T) => boolean; resolve: (item: T) => void }[] = [];
  return {
    items,
    push(item) {
      items.push(item);
      for (const w of [...waiters]) {
        if (w.predicate(item)) {
          waiters.splice(waiters.indexOf(w), 1);
          w.resolve(item);
        }
      }
    },
    next(predicate, ms = 8000) {
      const found = items.find(predicate);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('nothing matching arrived in time')), ms);
        waiters.push({
          predicate,
          resolve: (item) => {
            clearTimeout(timer);
            resolve(item);
          },
        });
      });
    },
  };
}

export function subscribed(channel: RealtimeChannel): Promise<void> {
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
    });
  });
}
