/** The last loaded profile and the company choice, kept in the page's storage. */
import type { SessionProfile } from './types';

export const PROFILE_CACHE_KEY = 'vquira_velmo_perfil_v1';
export const COMPANY_CHOICE_KEY = 'vquira_velmo_empresa';

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readCachedProfile(): SessionProfile | null {
  try {
    const text = storage()?.getItem(PROFILE_CACHE_KEY);
    if (!text) return null;
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object') return null;
    const p = parsed as Partial<SessionProfile>;
    if (typeof p.authId !== 'string' || typeof p.userId !== 'string' || typeof p.institutionId !== 'string') {
      return null;
    }
    return { ...p, institutions: Array.isArray(p.institutions) ? p.institutions : [] } as SessionProfile;
  } catch {
    return null;
  }
}

export function saveCachedProfile(profile: SessionProfile): void {
  try {
    storage()?.setItem(PROFILE_CACHE_KEY, JSON.stringify(profile));
  } catch {
    /* storage full or refused: the profile is simply not cached */
  }
}

export function clearCachedAccount(): void {
  try {
    storage()?.removeItem(PROFILE_CACHE_KEY);
    storage()?.removeItem(COMPANY_CHOICE_KEY);
  } catch {
    /* nothing to clear */
  }
}

export function readCompanyChoice(): string | null {
  try {
    return storage()?.getItem(COMPANY_CHOICE_KEY) ?? null;
  } catch {
    return null;
  }
}

export function saveCompanyChoice(id: string): void {
  try {
    storage()?.setItem(COMPANY_CHOICE_KEY, id);
  } catch {
    /* not kept */
  }
}
