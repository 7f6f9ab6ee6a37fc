// Sign-in, refresh, current user and sign-out through the real client library.
import { afterAll, describe, expect, it } from 'vitest';
import { ANA_AUTH, PASSWORD, anonKey, backendUrl, decodeJwt, newClient, signedIn } from './rest-env';

const clients: ReturnType<typeof newClient>[] = [];
afterAll(async () => {
  await Promise.all(clients.map((c) => c.auth.signOut({ scope: 'local' })));
});

describe('password sign-in', () => {
  it('returns a session whose access token carries the claims the client relies on', async () => {
    const client = newClient();
    clients.push(client);
    const { data, error } = await client.auth.signInWithPassword({
      email: 'Ana@Velmo.test',
      password: PASSWORD,
    });
    expect(error).toBeNull();
    const session = data.session!;
    expect(session.token_type).toBe('bearer');
    expect(session.expires_in).toBe(3600);
    expect(session.refresh_token.length).toBeGreaterThan(20);
    expect(session.user.id).toBe(ANA_AUTH);
    expect(session.user.email).toBe('ana@velmo.test');
    const claims = decodeJwt(session.access_token);
    expect(claims).toMatchObject({
      sub: ANA_AUTH,
      role: 'authenticated',
      aal: 'aal1',
      email: 'ana@velmo.test',
    });
    expect(claims.exp).toBe(session.expires_at);
    expect(typeof claims.session_id).toBe('string');
  });

  it.each([
    ['a wrong password', 'ana@velmo.test', 'not-the-password'],
    ['an unknown account', 'nobody@velmo.test', PASSWORD],
  ])('refuses %s with 400 invalid_credentials', async (_case, email, password) => {
    const { data, error } = await newClient().auth.signInWithPassword({ email, password });
    expect(data.session).toBeNull();
    expect(error?.status).toBe(400);
    expect(error?.code).toBe('invalid_credentials');
    expect(error?.message).toBe('Invalid login credentials');
  });

  it('answers with the API-version header and JSON errors for malformed requests', async () => {
    const post = (query: string, body: string) =>
      fetch(`${backendUrl}/auth/v1/token?${query}`, {
        method: 'POST',
        headers: { apikey: anonKey, 'content-type': 'application/json' },
        body,
      });
    for (const [query, body, code] of [
      ['grant_type=password', '{not json', 'bad_json'],
      ['grant_type=password', '{"email":"ana@velmo.test"}', 'validation_failed'],
      ['grant_type=magic', '{}', 'unsupported_grant_type'],
      ['grant_type=refresh_token', '{"refresh_token":"never-issued"}', 'refresh_token_not_found'],
    ]) {
      const res = await post(query!, body!);
      expect(res.status).toBe(400);
      expect(res.headers.get('x-supabase-api-version')).toBe('2024-01-01');
      expect(((await res.json()) as { code: string }).code).toBe(code);
    }
  });
});

describe('a signed-in session', () => {
  it('refreshes with rotation, reads the user and signs out locally', async () => {
    const client = await signedIn('carla@velmo.test');
    const first = (await client.auth.getSession()).data.session!;
    const refreshed = await client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    const second = refreshed.data.session!;
    expect(second.refresh_token).not.toBe(first.refresh_token);
    expect(decodeJwt(second.access_token).session_id).toBe(decodeJwt(first.access_token).session_id);

    const user = await client.auth.getUser();
    expect(user.error).toBeNull();
    expect(user.data.user?.email).toBe('carla@velmo.test');

    const out = await client.auth.signOut({ scope: 'local' });
    expect(out.error).toBeNull();
    expect((await client.auth.getSession()).data.session).toBeNull();

    // The session is gone on the server: its refresh tokens and the user endpoint refuse it.
    const again = await fetch(`${backendUrl}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: second.refresh_token }),
    });
    expect(again.status).toBe(400);
    const me = await fetch(`${backendUrl}/auth/v1/user`, {
      headers: { apikey: anonKey, authorization: `Bearer ${second.access_token}` },
    });
    expect(me.status).toBe(403);
    expect(((await me.json()) as { code: string }).code).toBe('session_not_found');
  });

  it('lets two racing refreshes of one token both succeed with one successor', async () => {
    const client = await signedIn('bruno@velmo.test');
    clients.push(client);
    const token = (await client.auth.getSession()).data.session!.refresh_token;
    const refresh = () =>
      fetch(`${backendUrl}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST',
        headers: { apikey: anonKey, 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token: token }),
      }).then(async (r) => ({ status: r.status, body: (await r.json()) as { refresh_token: string } }));
    const [a, b] = await Promise.all([refresh(), refresh()]);
    expect([a.status, b.status]).toEqual([200, 200]);
    expect(a.body.refresh_token).toBe(b.body.refresh_token);
  });

  it('ends the whole session when a rotated refresh token comes back', async () => {
    const client = await signedIn('bruno@velmo.test');
    clients.push(client);
    const refresh = (refresh_token: string) =>
      fetch(`${backendUrl}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST',
        headers: { apikey: anonKey, 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token }),
      }).then(async (r) => ({ status: r.status, body: (await r.json()) as Record<string, string> }));
    const first = (await client.auth.getSession()).data.session!.refresh_token;
    const second = await refresh(first);
    const third = await refresh(second.body.refresh_token!);
    expect([second.status, third.status]).toEqual([200, 200]);
    // The first token again, after its successor was used: stolen, so nothing of the session lives on.
    expect((await refresh(first)).body).toMatchObject({ error_code: 'refresh_token_already_used' });
    expect((await refresh(third.body.refresh_token!)).status).toBe(400);
    const rest = await fetch(`${backendUrl}/rest/v1/chat_threads?select=id`, {
      headers: { apikey: anonKey, authorization: `Bearer ${third.body.access_token}` },
    });
    expect(rest.status).toBe(401);
  });

  it('refuses forged and anonymous tokens on the user endpoint', async () => {
    const real = await signedIn('ana@velmo.test');
    clients.push(real);
    const token = (await real.auth.getSession()).data.session!.access_token;
    const [h, p] = token.split('.');
    const forged = `${h}.${p}.${Buffer.from('not the signature').toString('base64url')}`;
    for (const bearer of [forged, anonKey, 'garbage']) {
      const res = await fetch(`${backendUrl}/auth/v1/user`, {
        headers: { apikey: anonKey, authorization: `Bearer ${bearer}` },
      });
      expect(res.status).toBe(403);
    }
  });
});
