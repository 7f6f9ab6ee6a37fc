import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorPuente, isNetworkError, unwrap, withBackoff } from '../data/errors';
import { platformName, photoUrl, switchCompany } from '../data/account';
import { readCachedProfile, readCompanyChoice } from '../data/profileCache';
import type { SessionProfile } from '../data/types';

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('isNetworkError', () => {
  it.each([
    [new TypeError('Failed to fetch'), true],
    [{ message: 'fetch failed' }, true],
    [{ name: 'AuthRetryableFetchError', message: '' }, false], // a plain object: only its message counts
    [Object.assign(new Error(''), { name: 'AuthRetryableFetchError' }), true],
    ['request timed out', true],
    ['connect ECONNREFUSED 127.0.0.1:9', true],
    [{ message: 'duplicate key value', code: '23505' }, false],
    [new ErrorPuente('servidor'), false],
    [null, false],
  ])('%o → %s', (error, expected) => {
    expect(isNetworkError(error)).toBe(expected);
  });

  it('is true for anything while the browser says it is offline', () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(isNetworkError({ message: 'duplicate key' })).toBe(true);
  });
});

describe('unwrap and ErrorPuente', () => {
  it('throws the backend error unchanged and returns data otherwise', () => {
    const error = { message: 'no', code: '42501', status: 403 };
    expect(() => unwrap({ data: null, error })).toThrow(expect.objectContaining(error));
    expect(unwrap({ data: [1], error: null })).toEqual([1]);
    const e = new ErrorPuente('sin_red');
    expect([e.name, e.codigo, e.message]).toEqual(['ErrorPuente', 'sin_red', 'sin_red']);
  });
});

describe('withBackoff', () => {
  it('retries on the 500/1000/2000 ms schedule with the library retry switched off', async () => {
    vi.useFakeTimers();
    const retries: boolean[] = [];
    let runs = 0;
    const query = () => {
      runs++;
      const result = runs < 3 ? { data: null, error: { message: 'x' } } : { data: 'ok', error: null };
      return Object.assign(Promise.resolve(result), { retry: (on: boolean) => retries.push(on) });
    };
    const done = withBackoff(query);
    await vi.advanceTimersByTimeAsync(499);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toBe(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(runs).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await done).toEqual({ data: 'ok', error: null });
    expect(runs).toBe(3);
    expect(retries).toEqual([false, false, false]);
  });

  it('gives up after four runs and counts a thrown exception as an error', async () => {
    const delays: number[] = [];
    let runs = 0;
    const result = await withBackoff(
      () => {
        runs++;
        throw new Error('boom');
      },
      async (ms) => {
        delays.push(ms);
      },
    );
    expect(runs).toBe(4);
    expect(delays).toEqual([500, 1000, 2000]);
    expect(result.error).toBeInstanceOf(Error);
  });
});

const profile: SessionProfile = {
  authId: 'auth',
  userId: 'user',
  email: 'b@x',
  displayName: 'B',
  institutionId: 'A',
  institutionName: 'Company A',
  role: 'admin',
  institutions: [
    { institution_id: 'A', institution_name: 'Company A', role: 'admin', is_primary: true },
    { institution_id: 'B', institution_name: 'Company B', role: null, is_primary: false },
    { institution_id: 'C', institution_name: 'Company C', role: 'operational', is_primary: false },
  ],
};

describe('switchCompany', () => {
  it('returns the same object and writes nothing for the current or an unknown company', () => {
    expect(switchCompany(profile, 'A')).toBe(profile);
    expect(switchCompany(profile, 'Z')).toBe(profile);
    expect(readCompanyChoice()).toBeNull();
  });

  it('keeps the identity, takes the membership role or falls back to the previous one, and stores the choice', () => {
    const b = switchCompany(profile, 'B');
    expect(b).toMatchObject({
      authId: 'auth',
      userId: 'user',
      institutionId: 'B',
      institutionName: 'Company B',
      role: 'admin',
    });
    expect(switchCompany(b, 'C').role).toBe('operational');
    expect(readCompanyChoice()).toBe('C');
    expect(readCachedProfile()?.institutionId).toBe('C');
  });
});

describe('photo references and platform name', () => {
  it.each([
    ['', null],
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    [':demo/a.png', null],
    ['avatars:', null],
    ['no-colon', null],
  ])('%s → %s', (reference, expected) => {
    expect(photoUrl(reference)).toBe(expected);
  });

  it('resolves a bucket reference to its public address', () => {
    expect(photoUrl('avatars:demo/ana.png')).toMatch(
      /\/storage\/v1\/object\/public\/avatars\/demo\/ana\.png$/,
    );
  });

  it('reports windows only for a Windows user agent', () => {
    expect(platformName('Mozilla/5.0 (Windows NT 10.0)')).toBe('windows');
    expect(platformName('Mozilla/5.0 (X11; Linux x86_64)')).toBe('macos');
  });
});
