// The local backend the data-layer tests talk to, and clients of the real library for it.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the local backend (run through scripts/test-all)`);
  return value;
}

export const backendUrl = required('VQUIRA_BACKEND_URL');
export const anonKey = required('VQUIRA_ANON_KEY');
export const PASSWORD = 'velmo-demo-2026';

export const COMPANY_A = '0a000000-0000-4000-8000-000000000001';
export const COMPANY_B = '0b000000-0000-4000-8000-000000000002';
export const ANA = '5a000000-0000-4000-8000-000000000001';
export const ANA_AUTH = 'a0000000-0000-4000-8000-000000000001';
export const BRUNO_A = '5a000000-0000-4000-8000-000000000002';
export const BRUNO_B = '5b000000-0000-4000-8000-000000000002';
export const thread = (n: number) => `d0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const DESIGN_GROUP = thread(3);

export function newClient(institutionId?: string): SupabaseClient {
  return createClient(backendUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: institutionId ? { headers: { 'x-velmo-institution-id': institutionId } } : {},
    realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
  });
}

export async function signedIn(email: string, institutionId?: string): Promise<SupabaseClient> {
  const client = newClient(institutionId);
  const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

export async function accessToken(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  if (!data.session) throw new Error('no session');
  return data.session.access_token;
}

export function decodeJwt(token: string): Record<string, unknown> {
  const payload = token.split('.')[1] ?? '';
  return JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')) as Record<string, unknown>;
}
