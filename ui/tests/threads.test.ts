import { hilo } from './lista.fixtures';
import { describe, expect, it } from 'vitest';
import { traductores } from '../i18n';
import { groupSaveMessage, mergePeople, type GroupSaveOutcome } from '../data/groupEditing';
import { groupTitle } from '../data/groups';
import { addMember, externalCompany, removeMember } from '../data/members';
import { seenByOthers, unreadCountOf } from '../data/readState';
import { groupCreatedMessage, memberAddedMessage, memberRemovedMessage } from '../data/systemMessages';
import { conversationTitles, conversationsForList, otherParticipant, personalKey } from '../data/threads';
import type { SessionProfile } from '../data/types';

const A = '5a000000-0000-4000-8000-000000000001';
const B = '5b000000-0000-4000-8000-000000000004';

const thread = hilo;

describe('personal conversation keys', () => {
  it('sorts the two ids as text whichever side starts', () => {
    expect(personalKey(B, A)).toBe(`${A}-${B}`);
    expect(personalKey(A, B)).toBe(`${A}-${B}`);
  });

  it.each([
    [`${A}-${B}`, A, B],
    [`${A}-${B}`, B, A],
    [`${A}-${B}`, 'someone-else', null], // a key that does not name the user has no "other"
    [`${A}-${B}-x`, A, null],
    ['a-b', A, null],
    ['', A, null],
    [null, A, null],
  ])('%s for %s → %s', (contextId, me, other) => {
    expect(otherParticipant({ context_id: contextId }, me)).toBe(other);
  });
});

describe('conversation list rules', () => {
  const rows = [
    thread('quiet-1'),
    thread('task', { context_type: 'task', last_message_at: '2026-12-09T10:00:00+00:00' }),
    thread('old', { last_message_at: '2026-12-01T10:00:00+00:00' }),
    thread('archived', { active: false, last_message_at: '2026-12-05T10:00:00+00:00' }),
    thread('quiet-2', { context_type: 'personal' }),
    thread('new', { context_type: 'personal', last_message_at: '2026-12-08T10:00:00+00:00' }),
    thread('null-active', { active: null, last_message_at: '2026-12-03T10:00:00+00:00' }),
  ];

  it.each([
    [false, ['new', 'null-active', 'old', 'quiet-1', 'quiet-2']],
    [true, ['new', 'archived', 'null-active', 'old', 'quiet-1', 'quiet-2']],
  ])('archived included: %s', (includeArchived, ids) => {
    expect(conversationsForList([...rows], includeArchived).map((t) => t.id)).toEqual(ids);
  });

  it('titles personal chats by the other person and everything else by its stored name', () => {
    const threads = [
      thread('p', { context_type: 'personal', context_id: personalKey(A, B), name: '' }),
      thread('unnamed', { context_type: 'personal', context_id: personalKey(A, 'x'), name: 'stored' }),
      thread('bad-key', { context_type: 'personal', context_id: 'not-a-pair', name: 'kept' }),
      thread('g', { context_id: personalKey(A, B), name: 'Group' }),
    ];
    const titles = conversationTitles(threads, A, new Map([[B, 'Diego Mena']]));
    expect(Object.fromEntries(titles)).toEqual({
      p: 'Diego Mena',
      unnamed: 'stored',
      'bad-key': 'kept',
      g: 'Group',
    });
  });
});

describe('read state rules', () => {
  it.each([
    [0, true, 1],
    [5, true, 5],
    [3, false, 3],
    [0, false, 0],
    [null, null, 0],
  ])('count %s, manual %s → %s', (count, manual, shown) => {
    expect(unreadCountOf({ unread_count: count, manually_unread: manual })).toBe(shown);
  });

  it('counts a message seen once any other member read at or after it', () => {
    const receipts = new Map([
      ['x', '2026-12-01T10:00:00+00:00'],
      ['y', '2026-12-01T09:00:00.5+00:00'],
    ]);
    expect(seenByOthers(receipts, '2026-12-01T10:00:00+00:00')).toBe(true);
    expect(seenByOthers(receipts, '2026-12-01T10:00:00.1+00:00')).toBe(false);
    expect(seenByOthers(new Map(), '2000-01-01T00:00:00+00:00')).toBe(false);
  });
});

describe('group texts', () => {
  const actor = { userId: A, displayName: 'Ana Torres' };

  it.each([
    [groupCreatedMessage('Ana Torres'), 'Ana Torres creó este chat', null],
    [
      memberAddedMessage('Ana Torres', B, 'Diego Mena'),
      'Ana Torres agregó a Diego Mena',
      { action: 'member_added', target_user_id: B, target_user_name: 'Diego Mena' },
    ],
    [
      memberRemovedMessage(actor, B, 'Diego Mena'),
      'Ana Torres quitó a Diego Mena del grupo',
      { action: 'member_removed', target_user_id: B, target_user_name: 'Diego Mena' },
    ],
    [
      memberRemovedMessage(actor, B, ''),
      'Ana Torres quitó a  del grupo',
      { action: 'member_removed', target_user_id: B, target_user_name: 'Ana Torres' },
    ],
    [
      memberRemovedMessage(actor, A, 'whatever'),
      'Ana Torres salió del grupo',
      { action: 'member_left', target_user_id: A, target_user_name: 'Ana Torres' },
    ],
  ])('%#: %o', (message, content, metadata) => {
    expect(message).toEqual({ content, metadata });
  });

  it.each([
    ['  Faro ', { name: 'Hotel Miramar' }, '[Hotel Miramar] Faro'],
    ['Faro', null, 'Faro'],
  ])('group title of %o with %o', (name, client, title) => {
    expect(groupTitle(name, client)).toBe(title);
  });

  it.each([
    ['b', 'a', 'b'],
    ['a', 'a', null],
    [undefined, 'a', null],
  ])('member company %s in a conversation of %s → external %s', (member, owner, external) => {
    expect(externalCompany(member, owner)).toBe(external);
  });
});

describe('personal conversations refuse member changes', () => {
  it('before any request', async () => {
    const profile = { userId: A, displayName: 'Ana' } as SessionProfile;
    const personal = thread('p', { context_type: 'personal' });
    await expect(addMember(profile, personal, { id: B, name: 'Diego' })).rejects.toThrow('personal');
    await expect(removeMember(profile, personal, B, 'Diego')).rejects.toThrow('personal');
  });
});

describe('edit screen helpers', () => {
  it('merges people by id, keeping the first occurrence and the order', () => {
    const merged = mergePeople(
      [
        { id: '1', name: 'Ana' },
        { id: '2', name: 'Bruno' },
      ],
      [
        { id: '2', name: 'Bruno (B)' },
        { id: '3', name: 'Diego' },
      ],
    );
    expect(merged).toEqual([
      { id: '1', name: 'Ana' },
      { id: '2', name: 'Bruno' },
      { id: '3', name: 'Diego' },
    ]);
  });

  const t = traductores('es');
  const base = { saved: [], added: [], removed: [], addFailed: [], removeFailed: [] };
  it.each<[GroupSaveOutcome, string | null]>([
    [{ kind: 'missing-name' }, null],
    [{ kind: 'saved', ...base, saved: ['name', 'members'], added: ['Diego'] }, null],
    [
      {
        kind: 'partial',
        ...base,
        saved: ['name', 'client'],
        added: ['Diego', 'Elena'],
        removeFailed: ['Carla'],
      },
      'Se guardó: Nombre, Cliente. Se agregó a Diego, Elena. ' +
        `${t.plano('membersRemoveFailed').replace('{{nombres}}', 'Carla')} ${t.plano('groupReread')}`,
    ],
    [{ kind: 'section-failed', saved: [], failed: 'name' }, t.comun('errorUnexpected')],
    [
      { kind: 'section-failed', saved: ['name'], failed: 'client' },
      t.plano('groupPartialSave').replace('{{hechos}}', 'Nombre').replace('{{falla}}', 'Cliente'),
    ],
  ])('%o', (outcome, message) => {
    expect(groupSaveMessage(outcome, t)).toBe(message);
  });
});
