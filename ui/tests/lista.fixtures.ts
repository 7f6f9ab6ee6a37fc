// Threads and a profile for the thread list's jsdom tests.
import type { ChatThread } from '../data/threads';
import type { SessionProfile } from '../data/types';

export const YO = '5a000000-0000-4000-8000-000000000001';
export const OTRA = '5a000000-0000-4000-8000-000000000003';

export function hilo(id: string, campos: Partial<ChatThread> = {}): ChatThread {
  return {
    id,
    institution_id: 'i',
    context_type: 'project',
    context_id: null,
    name: id,
    description: null,
    project_id: null,
    created_by: null,
    active: true,
    last_message_at: null,
    last_message: null,
    last_sender_name: null,
    ...campos,
  };
}

export const PERFIL: SessionProfile = {
  authId: 'a',
  userId: YO,
  email: 'ana@velmo.test',
  displayName: 'Ana',
  institutionId: 'i',
  institutionName: 'A',
  role: 'admin',
  institutions: [],
};
