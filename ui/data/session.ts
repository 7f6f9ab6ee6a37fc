/** The signed-in session: sign-in, restore at start, the profile and its companies, sign-out. */
import { almacenSesion, borrarSesion } from '../device/sesion';
import { backendClient, SESSION_STORAGE_KEY, setCurrentInstitution } from './client';
import { ErrorPuente, isNetworkError, withBackoff } from './errors';
import { clearCachedAccount, readCachedProfile, readCompanyChoice, saveCachedProfile } from './profileCache';
import { BACKEND_URL } from './settings';
import type { InstitutionMembership, SessionProfile } from './types';

export const ACCOUNT_EVENT = 'vquira_velmo';

export type AccountEventDetail =
  { conectado: true; nombre: string; correo: string; acceso: string } | { conectado: false; acceso: null };

function announce(detail: AccountEventDetail): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent<AccountEventDetail>(ACCOUNT_EVENT, { detail }));
}

function failureCode(error: unknown): 'sin_red' | 'servidor' {
  return isNetworkError(error) ? 'sin_red' : 'servidor';
}

function messageOf(error: unknown): string | undefined {
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return undefined;
}

interface UserRow {
  id: string;
  institution_id: string | null;
  name: string | null;
  email: string | null;
  role: string | null;
  enabled: boolean | null;
  sw_institutions: { name: string | null } | null;
}

interface MembershipRow {
  id: string;
  user_id: string;
  institution_id: string;
  role: string | null;
  is_primary: boolean | null;
  sw_institutions: { name: string | null; enabled: boolean | null } | null;
}

export async function loadProfile(authUserId: string, fallbackEmail: string): Promise<SessionProfile> {
  const db = backendClient();
  const users = await withBackoff<UserRow[]>(() =>
    db
      .from('sw_users')
      .select('id, institution_id, name, email, role, enabled, sw_institutions!inner(name)')
      .eq('auth_id', authUserId)
      .order('created_at', { ascending: true })
      .overrideTypes<UserRow[], { merge: false }>(),
  );
  if (users.error) throw new ErrorPuente(failureCode(users.error), messageOf(users.error));
  const rows = (users.data ?? []).filter((r) => r.enabled !== false);
  const primary = rows[0];
  if (!primary) throw new ErrorPuente('sin_perfil');

  const memberships = await withBackoff<MembershipRow[]>(() =>
    db
      .from('sw_user_institutions')
      .select('id, user_id, institution_id, role, is_primary, sw_institutions!inner(name, enabled)')
      .in(
        'user_id',
        rows.map((r) => r.id),
      )
      .eq('enabled', true)
      .eq('sw_institutions.enabled', true)
      .order('is_primary', { ascending: false })
      .order('created_at', { ascending: true })
      .overrideTypes<MembershipRow[], { merge: false }>(),
  );
  if (memberships.error) throw new ErrorPuente(failureCode(memberships.error), messageOf(memberships.error));
  const institutions: InstitutionMembership[] = (memberships.data ?? []).map((m) => ({
    institution_id: String(m.institution_id),
    institution_name: String(m.sw_institutions?.name ?? ''),
    role: m.role ?? null,
    is_primary: Boolean(m.is_primary),
  }));
  if (institutions.length === 0) throw new ErrorPuente('sin_perfil');

  const choice = readCompanyChoice();
  const chosen =
    institutions.find((m) => m.institution_id === choice) ??
    institutions.find((m) => m.institution_id === primary.institution_id) ??
    institutions[0]!;
  return {
    authId: authUserId,
    userId: String(primary.id),
    email: primary.email || fallbackEmail,
    displayName: primary.name || fallbackEmail,
    institutionId: chosen.institution_id,
    institutionName: chosen.institution_name || primary.sw_institutions?.name || '',
    role: chosen.role || primary.role || 'operational',
    institutions,
  };
}

/** Moves at every sign-in and sign-out: a restore still waiting for the backend then gives up. */
let sessionEpoch = 0;

/** Ends this device's session; never throws. */
export async function signOutLocally(): Promise<void> {
  sessionEpoch++;
  try {
    const { error } = await backendClient().auth.signOut({ scope: 'local' });
    if (!error) return;
  } catch {
    /* fall through to the manual clean-up */
  }
  await forgetStoredSession();
}

/** Removes the stored copies of the session (secret store, page storage); never throws. */
async function forgetStoredSession(): Promise<void> {
  try {
    await borrarSesion();
  } catch {
    /* the keychain may be unavailable: the local copies below still go */
  }
  try {
    localStorage.removeItem(SESSION_STORAGE_KEY);
    localStorage.removeItem(`${SESSION_STORAGE_KEY}-code-verifier`);
  } catch {
    /* no storage */
  }
}

const CREDENTIALS_PATTERN = /invalid login credentials|invalid_credentials/i;

export async function signIn(email: string, password: string): Promise<SessionProfile> {
  await signOutLocally();
  const auth = backendClient().auth;
  let answer: Awaited<ReturnType<typeof auth.signInWithPassword>>;
  try {
    answer = await auth.signInWithPassword({ email: email.trim(), password });
  } catch (error) {
    throw new ErrorPuente(failureCode(error), messageOf(error));
  }
  const { data, error } = answer;
  if (error || !data.session) {
    if (error && isNetworkError(error)) throw new ErrorPuente('sin_red', error.message);
    if (error && (error.status === 400 || CREDENTIALS_PATTERN.test(error.message))) {
      throw new ErrorPuente('credenciales', error.message);
    }
    throw new ErrorPuente('servidor', error?.message);
  }
  const user = data.session.user;
  const cached = readCachedProfile();
  if (cached && cached.authId !== user.id) clearCachedAccount();

  let profile: SessionProfile;
  try {
    profile = await loadProfile(user.id, user.email || email.trim());
  } catch (failure) {
    await signOutLocally();
    if (failure instanceof ErrorPuente) throw failure;
    throw new ErrorPuente(failureCode(failure), messageOf(failure));
  }
  saveCachedProfile(profile);
  setCurrentInstitution(profile.institutionId);
  announce({
    conectado: true,
    nombre: profile.displayName,
    correo: profile.email,
    acceso: data.session.access_token,
  });
  return profile;
}

/** How long the start waits for any answer of the backend before it shows the cached profile. */
const PROBE_MS = 2500;
/** Between two looks at whether the backend answers again after an offline start. */
const PROBE_AGAIN_MS = 5000;

/** Whether the backend answers at all: any HTTP answer counts, only a failed connection does not. */
async function backendAnswers(): Promise<boolean> {
  try {
    // An opaque answer is enough, so no CORS rule of the backend is involved.
    await fetch(`${BACKEND_URL}/auth/v1/health`, { mode: 'no-cors', signal: AbortSignal.timeout(PROBE_MS) });
    return true;
  } catch {
    return false;
  }
}

/** The user id of the session the client stored, read without the client (which may be retrying). */
async function storedSessionUser(): Promise<string | null> {
  try {
    const texto = await almacenSesion.getItem(SESSION_STORAGE_KEY);
    const guardada = texto ? (JSON.parse(texto) as { user?: { id?: unknown } }) : null;
    return typeof guardada?.user?.id === 'string' ? guardada.user.id : null;
  } catch {
    return null;
  }
}

interface Restored {
  profile: SessionProfile | null;
  /** The backend could not be reached: the profile, if any, is the cached one. */
  offline: boolean;
}

async function restoreThroughBackend(): Promise<Restored> {
  const auth = backendClient().auth;
  let session: Awaited<ReturnType<typeof auth.getSession>>['data']['session'];
  try {
    session = (await auth.getSession()).data.session;
  } catch {
    session = null;
  }
  if (!session) {
    clearCachedAccount();
    return { profile: null, offline: false };
  }

  let offline = false;
  try {
    const { data, error } = await auth.refreshSession();
    if (error) {
      if (!isNetworkError(error)) {
        await signOutLocally();
        clearCachedAccount();
        return { profile: null, offline: false };
      }
      offline = true;
    } else if (data.session) {
      session = data.session;
    }
  } catch {
    offline = true;
  }

  if (!offline) {
    try {
      const profile = await loadProfile(session.user.id, session.user.email ?? '');
      saveCachedProfile(profile);
      setCurrentInstitution(profile.institutionId);
      return { profile, offline: false };
    } catch (failure) {
      if (failure instanceof ErrorPuente && failure.codigo === 'sin_perfil') {
        await signOutLocally();
        clearCachedAccount();
        return { profile: null, offline: false };
      }
      offline = true;
    }
  }

  const cached = readCachedProfile();
  if (cached && cached.authId === session.user.id) {
    setCurrentInstitution(cached.institutionId);
    return { profile: cached, offline: true };
  }
  return { profile: null, offline };
}

/**
 * After an offline start: waits for the backend, restores through it and hands over the result. Stops
 * when the user signs in or out meanwhile; a refusal met by the restore itself is handed over as null.
 */
async function restoreWhenBack(
  first: Promise<Restored>,
  epoch: number,
  whenBack: (profile: SessionProfile | null) => void,
): Promise<void> {
  let restored = await first;
  while (restored.offline) {
    while (!(await backendAnswers())) {
      await new Promise((r) => setTimeout(r, PROBE_AGAIN_MS));
      if (epoch !== sessionEpoch) return;
    }
    if (epoch !== sessionEpoch) return;
    restored = await restoreThroughBackend();
  }
  whenBack(restored.profile);
}

/**
 * At start: the stored session's profile, the cached one when offline, or nothing. Never throws.
 * When the backend does not answer, the cached profile of the stored session's user comes back at once
 * instead of after the client library's retries; `whenBack` then gets the profile read from the backend
 * once it answers (null when the session was refused meanwhile).
 */
export async function restoreSession(
  whenBack?: (profile: SessionProfile | null) => void,
): Promise<SessionProfile | null> {
  const epoch = sessionEpoch;
  const throughBackend = restoreThroughBackend();
  const cached = readCachedProfile();
  if (!cached) return (await throughBackend).profile;
  const early = await Promise.race([
    throughBackend.then(() => null),
    backendAnswers().then(async (answers) =>
      !answers && (await storedSessionUser()) === cached.authId ? cached : null,
    ),
  ]);
  if (early === null || epoch !== sessionEpoch) {
    const restored = await throughBackend;
    if (restored.offline && restored.profile && whenBack)
      void restoreWhenBack(throughBackend, epoch, whenBack);
    return restored.profile;
  }
  setCurrentInstitution(early.institutionId);
  if (whenBack) void restoreWhenBack(throughBackend, epoch, whenBack);
  else void throughBackend;
  return early;
}

type SignOutHook = (accessToken: string | null) => Promise<void>;
let signOutHook: SignOutHook | null = null;

export function setSignOutHook(hook: SignOutHook | null): void {
  signOutHook = hook;
}

/**
 * Ends the session on this device, even with the backend unreachable. Never throws. `closeLocal` (the
 * interface cache) runs after the stored session is gone and before the hook.
 */
export async function signOut(closeLocal?: () => Promise<void>): Promise<void> {
  const auth = backendClient().auth;
  let token: string | null;
  try {
    token = (await auth.getSession()).data.session?.access_token ?? null;
  } catch {
    token = null;
  }
  // The stored session goes before anything that may wait (the cache, an unlink to an unreachable
  // backend): a quit or reload from here on starts signed out. The hook carries the kept token itself,
  // and no refresh may store the session again meanwhile.
  sessionEpoch++;
  await auth.stopAutoRefresh().catch(() => undefined);
  await forgetStoredSession();
  if (closeLocal) {
    try {
      await closeLocal();
    } catch {
      /* the sign-out goes on */
    }
  }
  if (signOutHook) {
    try {
      await signOutHook(token);
    } catch {
      /* the sign-out goes on */
    }
  }
  // The backend still ends this device's refresh token, with the kept token as the client would.
  if (token) await auth.admin.signOut(token, 'local').catch(() => undefined);
  await signOutLocally();
  await auth.startAutoRefresh().catch(() => undefined);
  clearCachedAccount();
  setCurrentInstitution(null);
  announce({ conectado: false, acceso: null });
}
