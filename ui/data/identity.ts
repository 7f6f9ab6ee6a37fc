/** The identity guard: asynchronous results apply only while the same person and company are signed in. */
import type { SessionProfile } from './types';

export type Identity = Pick<SessionProfile, 'authId' | 'userId' | 'institutionId'>;

export function sameIdentity(a: Identity | null | undefined, b: Identity | null | undefined): boolean {
  return !!a && !!b && a.authId === b.authId && a.userId === b.userId && a.institutionId === b.institutionId;
}

/**
 * Remembers the identity a flow started with; `stillCurrent()` compares it with the live profile
 * (read through `current`, never a copy taken at the start).
 */
export function identityGuard(current: () => Identity | null, started: Identity | null = current()) {
  return { stillCurrent: () => sameIdentity(current(), started) };
}
