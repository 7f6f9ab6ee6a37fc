import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ANA, BRUNO, BRUNO_ROW_A, PASSWORD, freshDataLayer, recordRequests } from './fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('installation', () => {
  it('creates the id before the first registration, reuses it for the next person and unlinks at sign-out', async () => {
    const { session, account } = await freshDataLayer();
    const bruno = await session.signIn(BRUNO.email, PASSWORD);
    const rec = recordRequests();
    const id = await account.registerInstallation(bruno, 'es');
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem(account.INSTALLATION_KEY)).toBe(id);
    expect(rec.seen.map((r) => r.url.replace(/^.*\/rest\/v1\//, ''))).toEqual([
      'rpc/sw_register_desktop_app',
      'rpc/sw_desktop_app_link_velmo',
    ]);

    await session.signOut();
    const calls = rec.seen.map((r) => r.url);
    const unlink = calls.findIndex((u) => u.endsWith('/rpc/sw_desktop_app_unlink_velmo'));
    const logout = calls.findIndex((u) => u.includes('/auth/v1/logout'));
    expect(unlink).toBeGreaterThan(-1);
    expect(unlink).toBeLessThan(logout);
    rec.restore();

    const ana = await session.signIn(ANA.email, PASSWORD);
    expect(await account.registerInstallation(ana, 'en')).toBe(id);
  });

  it('makes no unlink call without an installation id', async () => {
    const { account } = await freshDataLayer();
    const rec = recordRequests();
    await account.unlinkInstallation();
    rec.restore();
    expect(rec.seen).toEqual([]);
  });
});

describe('directory', () => {
  it('lists the company’s enabled colleagues and active clients by name', async () => {
    const { session, account } = await freshDataLayer();
    const bruno = await session.signIn(BRUNO.email, PASSWORD);
    const colleagues = await account.listColleagues(bruno);
    expect(colleagues.map((c) => c.name)).toEqual(
      [...colleagues.map((c) => c.name)].sort((a, b) => a.localeCompare(b)),
    );
    expect(colleagues.some((c) => c.name === 'Fabio Gil')).toBe(false);
    expect(colleagues.every((c) => c.institution_id === bruno.institutionId)).toBe(true);
    expect((await account.listClients(bruno)).map((c) => c.name)).toEqual(['Bodegas Ríos', 'Hotel Miramar']);
  });

  it('resolves companies of known users and refuses unknown ones', async () => {
    const { session, account } = await freshDataLayer();
    await session.signIn(BRUNO.email, PASSWORD);
    const map = await account.lookupUserCompanies([BRUNO_ROW_A]);
    expect(map.get(BRUNO_ROW_A)).toBe('0a000000-0000-4000-8000-000000000001');
    await expect(
      account.lookupUserCompanies([BRUNO_ROW_A, '00000000-0000-4000-8000-000000000000']),
    ).rejects.toThrow('unknown-user');
  });

  it('loads photos once per id and skips empty ids; a one-character search asks nothing', async () => {
    const { session, account } = await freshDataLayer();
    const bruno = await session.signIn(BRUNO.email, PASSWORD);
    const photos = await account.loadPhotos([
      '5a000000-0000-4000-8000-000000000001',
      '',
      BRUNO_ROW_A,
      BRUNO_ROW_A,
    ]);
    expect(photos.get('5a000000-0000-4000-8000-000000000001')).toEqual({
      photo: 'avatars:demo/ana.png',
      avatar_color: '#7c3aed',
    });
    expect(photos.get(BRUNO_ROW_A)).toEqual({ photo: null, avatar_color: '#0ea5e9' });
    const rec = recordRequests();
    expect(await account.searchExternalUsers(bruno, '  d ')).toEqual([]);
    rec.restore();
    expect(rec.seen).toEqual([]);
  });
});
