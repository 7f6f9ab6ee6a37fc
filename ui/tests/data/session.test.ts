import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { controlPrueba } from '../controlPrueba';
import {
  ANA,
  BRUNO,
  BRUNO_ROW_A,
  COMPANY_A,
  COMPANY_B,
  PASSWORD,
  freshDataLayer,
  recordRequests,
} from './fixtures';

const DEAD_BACKEND = 'http://127.0.0.1:9';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('sign-in', () => {
  it('loads both companies of a two-company user, primary first, and announces the account', async () => {
    const { session, client, cache } = await freshDataLayer();
    const events: CustomEvent[] = [];
    window.addEventListener(session.ACCOUNT_EVENT, (e) => events.push(e as CustomEvent));
    const profile = await session.signIn(`  ${BRUNO.email} `, PASSWORD);
    expect(profile).toMatchObject({
      authId: BRUNO.authId,
      userId: BRUNO_ROW_A,
      email: BRUNO.email,
      displayName: 'Bruno Díaz',
      institutionId: COMPANY_A,
      institutionName: 'Lumar Estudio',
    });
    expect(profile.institutions.map((m) => [m.institution_id, m.is_primary])).toEqual([
      [COMPANY_A, true],
      [COMPANY_B, false],
    ]);
    expect(cache.readCachedProfile()).toEqual(profile);
    expect(client.getCurrentInstitution()).toBe(COMPANY_A);
    expect(events.at(-1)?.detail).toMatchObject({
      conectado: true,
      nombre: 'Bruno Díaz',
      correo: BRUNO.email,
    });
    expect(typeof events.at(-1)?.detail.acceso).toBe('string');
  });

  it('turns refusals and unreachable backends into their codes', async () => {
    const cases: [string, string, string | undefined, string][] = [
      [BRUNO.email, 'wrong-password', undefined, 'credenciales'],
      ['fabio@velmo.test', PASSWORD, undefined, 'sin_perfil'],
      ['gabi@velmo.test', PASSWORD, undefined, 'sin_perfil'],
      [BRUNO.email, PASSWORD, DEAD_BACKEND, 'sin_red'],
    ];
    for (const [email, password, backend, code] of cases) {
      const { session } = await freshDataLayer(backend);
      await expect(session.signIn(email, password), email).rejects.toMatchObject({
        name: 'ErrorPuente',
        codigo: code,
      });
      vi.unstubAllEnvs();
    }
    // A profile-less account is signed out again at once.
    const { session, client } = await freshDataLayer();
    await expect(session.signIn('fabio@velmo.test', PASSWORD)).rejects.toMatchObject({
      codigo: 'sin_perfil',
    });
    expect((await client.backendClient().auth.getSession()).data.session).toBeNull();
  });

  it('ignores a stale company choice and clears another person’s choice before loading', async () => {
    let layer = await freshDataLayer();
    layer.cache.saveCompanyChoice('00000000-0000-4000-8000-00000000dead');
    expect((await layer.session.signIn(BRUNO.email, PASSWORD)).institutionId).toBe(COMPANY_A);

    layer.cache.saveCompanyChoice(COMPANY_B);
    layer = await freshDataLayer();
    expect((await layer.session.signIn(BRUNO.email, PASSWORD)).institutionId).toBe(COMPANY_B);

    // Ana signs in on the same copy: Bruno's company choice must not carry over.
    layer = await freshDataLayer();
    await layer.session.signIn(ANA.email, PASSWORD);
    expect(layer.cache.readCompanyChoice()).toBeNull();
  });
});

describe('restore', () => {
  it('returns nothing without a stored session, and the profile with one', async () => {
    let layer = await freshDataLayer();
    expect(await layer.session.restoreSession()).toBeNull();
    const profile = await layer.session.signIn(BRUNO.email, PASSWORD);
    layer = await freshDataLayer();
    expect(await layer.session.restoreSession()).toEqual(profile);
    expect(layer.client.getCurrentInstitution()).toBe(COMPANY_A);
  });

  it('signs out when the refresh is refused, and falls back to the cache only for the same person offline', async () => {
    let layer = await freshDataLayer();
    const profile = await layer.session.signIn(BRUNO.email, PASSWORD);
    const stored = localStorage.getItem('vquira_sesion_velmo')!;

    // Offline: the same person's cached profile comes back.
    layer = await freshDataLayer(DEAD_BACKEND);
    expect(await layer.session.restoreSession()).toEqual(profile);
    expect(layer.client.getCurrentInstitution()).toBe(COMPANY_A);

    // Offline with another person's cached profile: nothing.
    layer.cache.saveCachedProfile({ ...profile, authId: ANA.authId });
    layer = await freshDataLayer(DEAD_BACKEND);
    expect(await layer.session.restoreSession()).toBeNull();
    vi.unstubAllEnvs();

    // A refresh token the backend refuses: signed out, both keys cleared.
    const broken = JSON.parse(stored) as { refresh_token: string; expires_at: number };
    broken.refresh_token = 'refused-token';
    localStorage.setItem('vquira_sesion_velmo', JSON.stringify(broken));
    layer.cache.saveCachedProfile(profile);
    layer.cache.saveCompanyChoice(COMPANY_B);
    layer = await freshDataLayer();
    expect(await layer.session.restoreSession()).toBeNull();
    expect(layer.cache.readCachedProfile()).toBeNull();
    expect(layer.cache.readCompanyChoice()).toBeNull();
    expect(localStorage.getItem('vquira_sesion_velmo')).toBeNull();
    // Offline, the client library keeps retrying the refresh for up to 30 s before giving up.
  }, 90_000);

  it('with the backend unreachable shows the cached profile at once, then the fresh one when it answers', async () => {
    const falla = (path: string) => controlPrueba('POST', 'faults', { path, count: -1, action: 'drop' });
    let layer = await freshDataLayer();
    const profile = await layer.session.signIn(BRUNO.email, PASSWORD);
    // The cached copy differs from the backend's, so that the swap is visible.
    layer.cache.saveCachedProfile({ ...profile, displayName: 'Copia guardada' });
    let alVolver!: (p: unknown) => void;
    const vuelta = new Promise((r) => (alVolver = r));
    await falla('/auth/');
    await falla('/rest/');
    try {
      layer = await freshDataLayer();
      const restored = await layer.session.restoreSession(alVolver);
      expect(restored?.displayName).toBe('Copia guardada');
      expect(layer.client.getCurrentInstitution()).toBe(COMPANY_A);
    } finally {
      await controlPrueba('DELETE', 'faults');
    }
    expect(await vuelta).toEqual(profile);
    expect(layer.cache.readCachedProfile()).toEqual(profile);
  }, 60_000);
});

describe('requests', () => {
  it('adds the institution header to table and procedure calls only', async () => {
    const { session, client } = await freshDataLayer();
    await session.signIn(BRUNO.email, PASSWORD);
    const rec = recordRequests();
    const db = client.backendClient();
    await db.from('sw_users').select('id').limit(1);
    await db.rpc('lookup_user_institutions', { p_user_ids: [BRUNO_ROW_A] });
    await db.auth.refreshSession();
    db.storage.from('avatars').getPublicUrl('x.png');
    await db.storage.from('avatars').createSignedUrl('demo/ana.png', 60);
    rec.restore();
    const header = (fragment: string) =>
      rec.seen.filter((r) => r.url.includes(fragment)).map((r) => r.headers.get('x-velmo-institution-id'));
    expect(header('/rest/v1/sw_users')).toEqual([COMPANY_A]);
    expect(header('/rest/v1/rpc/lookup_user_institutions')).toEqual([COMPANY_A]);
    expect(header('/auth/v1/')).toEqual([null]);
    expect(header('/storage/v1/').every((h) => h === null)).toBe(true);
  });

  it('makes one attempt per read: the client library does not retry underneath', async () => {
    const { client } = await freshDataLayer(DEAD_BACKEND);
    const rec = recordRequests();
    const { error } = await client.backendClient().from('sw_users').select('id');
    rec.restore();
    expect(error).toBeTruthy();
    expect(rec.seen.filter((r) => r.url.includes('/rest/v1/')).length).toBe(1);
  });

  it('refuses platform addresses outside the platform base before reading any token', async () => {
    const { client } = await freshDataLayer();
    const getSession = vi.spyOn(client.backendClient().auth, 'getSession');
    await expect(client.platformFetch('https://elsewhere.example/platform/x')).rejects.toThrow(
      'velmo-api-url',
    );
    expect(getSession).not.toHaveBeenCalled();
    await expect(client.platformFetch(`${import.meta.env.VITE_VQUIRA_PLATFORM_URL}/x`)).rejects.toThrow(
      'session',
    );
  });
});

describe('sign-out', () => {
  it('runs the hook with the token first and leaves the page signed out even offline', async () => {
    let layer = await freshDataLayer();
    await layer.session.signIn(BRUNO.email, PASSWORD);
    const token = (await layer.client.backendClient().auth.getSession()).data.session?.access_token;

    layer = await freshDataLayer(DEAD_BACKEND);
    const order: string[] = [];
    layer.session.setSignOutHook(async (t) => {
      order.push(`hook:${t === token}`);
      throw new Error('unlink failed');
    });
    const events: CustomEvent[] = [];
    window.addEventListener(layer.session.ACCOUNT_EVENT, (e) => events.push(e as CustomEvent));
    await layer.session.signOut();
    expect(order).toEqual(['hook:true']);
    expect(layer.cache.readCachedProfile()).toBeNull();
    expect(layer.cache.readCompanyChoice()).toBeNull();
    expect(layer.client.getCurrentInstitution()).toBeNull();
    expect(localStorage.getItem('vquira_sesion_velmo')).toBeNull();
    expect(events.at(-1)?.detail).toEqual({ conectado: false, acceso: null });
  });

  it('forgets the stored session before the slow steps, and the unlink still goes with the kept token', async () => {
    const layer = await freshDataLayer();
    const profile = await layer.session.signIn(BRUNO.email, PASSWORD);
    await layer.account.registerInstallation(profile, 'es');
    const { refresh_token } = JSON.parse(localStorage.getItem('vquira_sesion_velmo')!) as {
      refresh_token: string;
    };
    const realFetch = globalThis.fetch;
    const unlinks: number[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const answer = await realFetch(input, init);
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (url.endsWith('/rpc/sw_desktop_app_unlink_velmo')) unlinks.push(answer.status);
      return answer;
    });
    // What a quit during the cache's closing would leave: a start from it must find no session.
    let storedWhileClosing: string | null = 'not read';
    await layer.session.signOut(async () => {
      storedWhileClosing = localStorage.getItem('vquira_sesion_velmo');
    });
    expect(storedWhileClosing).toBeNull();
    expect(unlinks).toHaveLength(1);
    expect(unlinks[0]).toBeLessThan(300);
    vi.restoreAllMocks();
    const again = await freshDataLayer();
    expect(await again.session.restoreSession()).toBeNull();
    // The backend ended the device's refresh token too.
    const refreshed = await again.client.backendClient().auth.refreshSession({ refresh_token });
    expect(refreshed.error).not.toBeNull();
  });
});
