import { describe, expect, it } from 'vitest';
import { hiloDePulsacion } from '../device/avisos';
import { hiloParaAviso } from '../components/principal/usarAvisos';
import type { ChatMessage } from '../data/messages';
import { hilo, OTRA, YO } from './lista.fixtures';

const LISTADO = hilo('h1');

function mensaje(campos: Partial<ChatMessage>): ChatMessage {
  return {
    id: 'm1',
    thread_id: 'h1',
    sender_id: OTRA,
    sender_name: 'Carla',
    message_type: 'text',
    content: 'hola',
    metadata: null,
    created_at: '2026-01-01T00:00:00Z',
    ...campos,
  };
}

describe('which arrivals raise a notification', () => {
  it.each([
    ['from someone else, hidden, switch on, listed', {}, true, false, LISTADO],
    ['the user own message from another device', { sender_id: YO }, true, false, null],
    ['a system message', { message_type: 'system' as const }, true, false, null],
    ['a conversation not in the list (task chats and the like)', { thread_id: 'h9' }, true, false, null],
    ['the switch off', {}, false, false, null],
    ['the window visible', {}, true, true, null],
  ])('%s', (_, campos, activos, visible, esperado) => {
    expect(hiloParaAviso(mensaje(campos), YO, activos, visible, [LISTADO])).toBe(esperado);
  });
});

describe('the conversation a click names', () => {
  it.each([
    [{ notification: { extra: { threadId: 'h1' } } }, 'h1'],
    [{ notification: { extra: { threadId: 7 } } }, null],
    [{ notification: {} }, null],
    [{}, null],
    [null, null],
  ])('%j', (payload, esperado) => {
    expect(hiloDePulsacion(payload)).toBe(esperado);
  });
});
