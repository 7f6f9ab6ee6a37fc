/** Company switching, this copy's registration with the platform, and the people directory. */
import { backendClient, platformFetch, setCurrentInstitution } from './client';
import { unwrap } from './errors';
import { saveCachedProfile, saveCompanyChoice } from './profileCache';
import { setSignOutHook } from './session';
import { APP_VERSION, PLATFORM_BASE } from './settings';
import type { SessionProfile } from './types';

export const INSTALLATION_KEY = 'vquira_instalacion_id';
const APP = 'velmo-quira';

export interface DirectoryPerson {
  id: string;
  name: string;
  email: string;
  institution_id: string;
}
export interface CrmClient {
  id: string;
  name: string;
}
export interface PhotoInfo {
  photo: string | null;
  avatar_color: string | null;
}

export function switchCompany(profile: SessionProfile, institutionId: string): SessionProfile {
  const membership = profile.institutions.find((m) => m.institution_id === institutionId);
  if (!membership || institutionId === profile.institutionId) return profile;
  const next: SessionProfile = {
    ...profile,
    institutionId,
    institutionName: membership.institution_name,
    role: membership.role || profile.role,
  };
  saveCompanyChoice(institutionId);
  saveCachedProfile(next);
  setCurrentInstitution(institutionId);
  return next;
}

function readInstallationId(): string | null {
  try {
    return localStorage.getItem(INSTALLATION_KEY);
  } catch {
    return null;
  }
}

function installationId(): string {
  const existing = readInstallationId();
  if (existing) return existing;
  const id = crypto.randomUUID().toLowerCase();
  localStorage.setItem(INSTALLATION_KEY, id);
  return id;
}

export function platformName(userAgent: string): 'windows' | 'macos' {
  return /windows/i.test(userAgent) ? 'windows' : 'macos';
}

export async function registerInstallation(profile: SessionProfile, language: string): Promise<string> {
  const id = installationId();
  const db = backendClient();
  unwrap(
    await db.rpc('sw_register_desktop_app', {
      p_app: APP,
      p_installation_id: id,
      p_name: profile.displayName,
      p_email: profile.email,
      p_whatsapp: null,
      p_country: null,
      p_language: language,
      p_platform: platformName(typeof navigator === 'undefined' ? '' : navigator.userAgent),
      p_app_version: APP_VERSION,
      p_source: 'velmo',
    }),
  );
  const linked: unknown = unwrap(
    await db.rpc('sw_desktop_app_link_velmo', { p_app: APP, p_installation_id: id }),
  );
  if (linked && typeof linked === 'object' && (linked as { linked?: unknown }).linked === false) {
    throw new Error('not-linked');
  }
  return id;
}

export async function registerInstallationQuietly(profile: SessionProfile, language: string): Promise<void> {
  try {
    await registerInstallation(profile, language);
  } catch {
    /* the interface works the same without it */
  }
}

/** `accessToken`: the session's, kept by a sign-out that has already removed the stored session. */
export async function unlinkInstallation(accessToken?: string | null): Promise<void> {
  const id = readInstallationId();
  if (!id) return;
  const call = backendClient().rpc('sw_desktop_app_unlink_velmo', { p_app: APP, p_installation_id: id });
  unwrap(await (accessToken ? call.setHeader('Authorization', `Bearer ${accessToken}`) : call));
}

// Every sign-out unlinks this copy first, while the access token is still valid.
setSignOutHook((token) => unlinkInstallation(token));

export async function listColleagues(profile: SessionProfile): Promise<DirectoryPerson[]> {
  const rows = unwrap(
    await backendClient()
      .from('sw_users')
      .select('id,name,email,institution_id')
      .eq('institution_id', profile.institutionId)
      .eq('enabled', true)
      .order('name', { ascending: true }),
  );
  return (rows ?? []) as DirectoryPerson[];
}

export async function listClients(profile: SessionProfile): Promise<CrmClient[]> {
  const rows = unwrap(
    await backendClient()
      .from('crm_clients')
      .select('id,name')
      .eq('institution_id', profile.institutionId)
      .eq('kind', 'client')
      .eq('status', 'active')
      .order('name', { ascending: true }),
  );
  return (rows ?? []) as CrmClient[];
}

export async function lookupUserCompanies(userIds: string[]): Promise<Map<string, string>> {
  const rows = unwrap(await backendClient().rpc('lookup_user_institutions', { p_user_ids: userIds })) as
    { user_id: string; institution_id: string }[] | null;
  const map = new Map<string, string>();
  for (const r of rows ?? []) map.set(String(r.user_id), String(r.institution_id));
  if (userIds.some((id) => !map.has(id))) throw new Error('unknown-user');
  return map;
}

export async function searchExternalUsers(
  profile: SessionProfile,
  text: string,
): Promise<{ id: string; name: string; institution_id: string; email?: string }[]> {
  const q = text.trim();
  if (q.length < 2) return [];
  const { data } = await backendClient().auth.getSession();
  if (!data.session?.access_token) return [];
  const params = new URLSearchParams({ q, exclude_institution_id: profile.institutionId, limit: '15' });
  const response = await platformFetch(`${PLATFORM_BASE}/users/search?${params.toString()}`);
  if (!response.ok) throw new Error('search');
  return (await response.json()) as { id: string; name: string; institution_id: string }[];
}

export async function loadPhotos(userIds: string[]): Promise<Map<string, PhotoInfo>> {
  const ids = [...new Set(userIds.filter((id) => id))];
  const map = new Map<string, PhotoInfo>();
  if (ids.length === 0) return map;
  const rows = unwrap(
    await backendClient().from('sw_users').select('id,photo,avatar_color').in('id', ids),
  ) as { id: string; photo: string | null; avatar_color: string | null }[] | null;
  for (const r of rows ?? []) {
    map.set(String(r.id), { photo: r.photo || null, avatar_color: r.avatar_color || null });
  }
  return map;
}

const ABSOLUTE_REFERENCE = /^(https?|data|blob):/;

export function photoUrl(reference: string | null | undefined): string | null {
  if (!reference) return null;
  if (ABSOLUTE_REFERENCE.test(reference)) return reference;
  const colon = reference.indexOf(':');
  if (colon <= 0 || colon === reference.length - 1) return null;
  try {
    const { data } = backendClient()
      .storage.from(reference.slice(0, colon))
      .getPublicUrl(reference.slice(colon + 1));
    return data.publicUrl || null;
  } catch {
    return null;
  }
}
