// Calls to the gateway's platform API and assistant service the way the interface makes them: the
// access token as a bearer and the company in "x-velmo-institution-id".
import type { SupabaseClient } from '@supabase/supabase-js';
import { controlPrueba } from '../controlPrueba';
import { accessToken, backendUrl } from './rest-env';

export const PLATFORM = `${backendUrl}/platform`;
export const ASSISTANT = `${backendUrl}/assistant`;

export interface Caller {
  token?: string;
  company?: string;
}

export async function as(client: SupabaseClient, company: string): Promise<Caller> {
  return { token: await accessToken(client), company };
}

export function call(
  base: string,
  who: Caller,
  path: string,
  init: { method?: string; json?: unknown; body?: BodyInit; headers?: Record<string, string> } = {},
): Promise<Response> {
  const headers: Record<string, string> = { ...init.headers };
  if (who.token) headers.Authorization = `Bearer ${who.token}`;
  if (who.company) headers['x-velmo-institution-id'] = who.company;
  if (init.json !== undefined) headers['Content-Type'] = 'application/json';
  return fetch(`${base}${path}`, {
    method: init.method ?? (init.json !== undefined || init.body !== undefined ? 'POST' : 'GET'),
    headers,
    body: init.json !== undefined ? JSON.stringify(init.json) : init.body,
  });
}

export const control = controlPrueba;
