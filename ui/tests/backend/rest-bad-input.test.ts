// Malformed and hostile requests get 4xx answers in the REST error shape, and the gateway keeps serving.
import { readFileSync } from 'node:fs';
import { createHmac } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { COMPANY_A, accessToken, anonKey, backendUrl, signedIn } from './rest-env';

let ana: SupabaseClient;
let token: string;
beforeAll(async () => {
  ana = await signedIn('ana@velmo.test', COMPANY_A);
  token = await accessToken(ana);
});
afterAll(async () => {
  await ana?.auth.signOut({ scope: 'local' });
});

function rest(path: string, init: RequestInit & { bearer?: string } = {}) {
  const headers = new Headers(init.headers);
  headers.set('apikey', anonKey);
  headers.set('authorization', `Bearer ${init.bearer ?? token}`);
  return fetch(`${backendUrl}/rest/v1/${path}`, { ...init, headers });
}

function sign(claims: Record<string, unknown>, secret: string): string {
  const part = (o: unknown) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

describe('malformed queries', () => {
  const deep = 'or=' + '('.repeat(300) + 'id.eq.1' + ')'.repeat(300);
  it.each([
    ['an unknown operator', 'chat_messages?id=zz.1', 'PGRST100'],
    ['an operator without value', 'chat_messages?id=eq', 'PGRST100'],
    ['an unclosed list', 'chat_messages?id=in.(1,2', 'PGRST100'],
    ['a broken select', 'chat_messages?select=id,(', 'PGRST100'],
    ['a bad order direction', 'chat_messages?order=id.sideways', 'PGRST100'],
    ['a negative limit', 'chat_messages?limit=-5', 'PGRST100'],
    ['300 nested parentheses', `chat_messages?${deep}`, 'PGRST100'],
    ['a cast that is not offered', 'chat_messages?select=id::regclass', 'PGRST100'],
    ['SQL in a column name', 'chat_messages?a%3Bdrop%20table%20chat_messages=eq.1', '42703'],
    ['SQL in a value', "chat_messages?content=eq.'%3B%20drop%20table%20chat_messages%3B%20--", null],
    ['a 40 kB value', `chat_messages?content=eq.${'x'.repeat(40000)}`, null],
    ['a 200 kB address', `chat_messages?content=eq.${'x'.repeat(200000)}`, '431'],
    ['bytes that are not UTF-8', 'chat_messages?id=eq.%FF%FE', '22021'],
    ['a broken escape', 'chat_messages?bad=%zz', 'PGRST100'],
  ])('%s', async (_case, path, code) => {
    const res = await rest(path);
    if (code === null) {
      expect(res.status).toBe(200);
      expect(await res.json()).toEqual([]);
    } else {
      expect(res.status).toBeGreaterThanOrEqual(400);
      expect(res.status).toBeLessThan(500);
      expect(await res.json()).toMatchObject({ code });
    }
  });
});

describe('bad bodies', () => {
  it.each<[string, RequestInit, number]>([
    [
      'invalid JSON',
      { method: 'POST', body: '{"content": ', headers: { 'content-type': 'application/json' } },
      400,
    ],
    ['a JSON scalar', { method: 'POST', body: '42', headers: { 'content-type': 'application/json' } }, 400],
    [
      'an unknown column',
      { method: 'POST', body: '{"nope":1}', headers: { 'content-type': 'application/json' } },
      400,
    ],
    [
      'a wrong content type',
      { method: 'POST', body: 'content=x', headers: { 'content-type': 'application/x-www-form-urlencoded' } },
      415,
    ],
    [
      'a PATCH that is not an object',
      { method: 'PATCH', body: '[1]', headers: { 'content-type': 'application/json' } },
      400,
    ],
  ])('%s', async (_case, init, status) => {
    const res = await rest('chat_messages?id=eq.00000000-0000-4000-8000-000000000000', init);
    expect(res.status).toBe(status);
    expect(await res.json()).toHaveProperty('code');
  });

  it('refuses an oversized body with 413', async () => {
    const huge = JSON.stringify({ content: 'x'.repeat(17 * 1024 * 1024) });
    const res = await rest('chat_messages', {
      method: 'POST',
      body: huge,
      headers: { 'content-type': 'application/json' },
    }).catch((e: unknown) => e);
    // The gateway answers 413 and closes; a client still sending may see the connection end first.
    if (res instanceof Response) expect(res.status).toBe(413);
    const after = await rest('sw_institutions?select=id&id=eq.' + COMPANY_A);
    expect(after.status).toBe(200);
  });
});

describe('tokens', () => {
  it('refuses forged, malformed and expired tokens with 401', async () => {
    const [h, p] = token.split('.');
    const forged = `${h}.${p}.${Buffer.from('x'.repeat(32)).toString('base64url')}`;
    const noneAlg = `${Buffer.from('{"alg":"none"}').toString('base64url')}.${p}.`;
    const bearers = [forged, noneAlg, 'not-a-jwt'];
    const secretFile = process.env.VQUIRA_JWT_SECRET_FILE;
    if (secretFile) {
      const claims = JSON.parse(Buffer.from(p!, 'base64url').toString()) as Record<string, unknown>;
      bearers.push(
        sign({ ...claims, exp: Math.floor(Date.now() / 1000) - 10 }, readFileSync(secretFile, 'utf8').trim()),
      );
    }
    for (const bearer of bearers) {
      const res = await rest('sw_institutions?select=id', { bearer });
      expect(res.status).toBe(401);
      expect(((await res.json()) as { code: string }).code).toMatch(/^PGRST30[13]$/);
    }
    expect(secretFile, 'backend-up exports VQUIRA_JWT_SECRET_FILE').toBeTruthy();
  });

  it('keeps serving after all of the above', async () => {
    const health = await fetch(`${backendUrl}/health`);
    expect(health.status).toBe(200);
    const { data, error } = await ana.from('sw_institutions').select('name').eq('id', COMPANY_A).single();
    expect(error).toBeNull();
    expect(data).toEqual({ name: 'Lumar Estudio' });
  });
});

describe('CORS', () => {
  it('answers preflights of allowed page origins only and exposes Content-Range', async () => {
    const preflight = (origin: string) =>
      fetch(`${backendUrl}/rest/v1/chat_messages`, {
        method: 'OPTIONS',
        headers: {
          origin,
          'access-control-request-method': 'GET',
          'access-control-request-headers': 'apikey,authorization,x-velmo-institution-id',
        },
      });
    for (const origin of ['vquira://app', 'http://127.0.0.1:1450', 'http://localhost:4173']) {
      const res = await preflight(origin);
      expect(res.status).toBe(204);
      expect(res.headers.get('access-control-allow-origin')).toBe(origin);
      expect(res.headers.get('access-control-allow-headers')).toContain('x-velmo-institution-id');
    }
    const evil = await preflight('https://evil.example');
    expect(evil.headers.get('access-control-allow-origin')).toBeNull();
    const res = await rest('sw_institutions?select=id', { headers: { origin: 'vquira://app' } });
    expect(res.headers.get('access-control-allow-origin')).toBe('vquira://app');
    expect(res.headers.get('access-control-expose-headers')).toContain('Content-Range');
    expect(res.headers.get('content-range')).toMatch(/^0-\d+\/\*$/);
  });
});
