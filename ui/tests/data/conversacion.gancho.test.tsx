// The open conversation as the main screen runs it: the real hook and the shell it builds, against the
// local backend (the routines' own tests use a hand-made shell; this one checks the wiring).
import { act, cleanup, configure, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConversationExtensions } from '../../data/conversation';
import type { ChatThread } from '../../data/threads';
import { traductores } from '../../i18n';
import { Borradores } from '../../components/conversacion/borradores';
import type { Persona } from '../../components/conversacion/tipos';
import { chatAs, clearFaults, freshGroup, injectFault, seedMessages, type Chat } from './chat';
import { EMAIL, USER, failRequests, sql } from './fixtures';
import { usarSocketDeNode } from './socketNodo';

const t = traductores('es');
// Loads go to the backend: a busy machine needs more than the default second.
configure({ asyncUtilTimeout: 10_000 });
// The hook follows the conversation live.
usarSocketDeNode();
beforeEach(() => localStorage.clear());
afterEach(async () => {
  cleanup();
  await clearFaults();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

/** What the hook handed back to the main screen, in order. */
function pantalla() {
  return {
    avisos: [] as string[],
    cuentas: [] as [string, number][],
    personas: [] as Persona[][],
  };
}

/** The hook on a data layer signed in as `chat`, opened on `hilo`. */
async function abrir(chat: Chat, hilo: ChatThread | null, extensiones?: ConversationExtensions) {
  const { usarConversacionAbierta } = await import('../../components/principal/usarConversacionAbierta');
  const p = pantalla();
  const borradores = new Borradores();
  const vista = renderHook(
    ({ hilo: abierto }: { hilo: ChatThread | null }) =>
      usarConversacionAbierta({
        t,
        perfil: chat.profile,
        perfilActual: () => chat.profile,
        hilo: abierto,
        borradores,
        avisar: (texto) => p.avisos.push(texto),
        refrescarLista: async () => {},
        setNoLeidos: (id, n) => p.cuentas.push([id, n]),
        setRechazados: () => {},
        setSinConexion: () => {},
        setPersonas: (personas) => p.personas.push(personas),
        extensiones,
      }),
    { initialProps: { hilo } },
  );
  return { ...vista, p };
}

const hiloDe = async (chat: Chat, id: string) => (await chat.threads.getConversation(id))!;
const nombres = (personas: Persona[] | undefined) => (personas ?? []).map((x) => x.name).sort();
const manual = (threadId: string) =>
  sql(
    `select manually_unread from chat_read_state where thread_id = '${threadId}' and user_id = '${USER.ana}'`,
  );

describe('the open conversation through the main screen’s hook', () => {
  it('offers only the open conversation’s people for mentions, and nobody when they cannot be read', async () => {
    const ana = await chatAs(EMAIL.ana);
    const [conCarla, conBruno] = [freshGroup([USER.ana, USER.carla]), freshGroup([USER.ana, USER.bruno])];
    const { p, rerender } = await abrir(ana, await hiloDe(ana, conCarla));
    await waitFor(() => expect(nombres(p.personas.at(-1))).toEqual(['Ana Torres', 'Carla Ruiz']));

    const falla = failRequests((url) => url.includes('/rpc/lookup_user_institutions'));
    const segundo = await hiloDe(ana, conBruno);
    // Counted right at the switch: a repeated load of the first conversation's people may land before it.
    const desde = p.personas.length;
    rerender({ hilo: segundo });
    // Cleared at once, before anything of the new conversation has loaded.
    expect(p.personas[desde]).toEqual([]);
    // Then the failed read of the names: still nobody.
    await waitFor(() => expect(p.personas.length).toBeGreaterThan(desde + 1));
    falla.restore();
    expect(falla.failed.length).toBeGreaterThan(0);
    expect(p.personas.slice(desde).every((lista) => lista.length === 0)).toBe(true);
  });

  it('a read mark still on its way when the user marks the conversation unread does not clear that mark', async () => {
    const ana = await chatAs(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    seedMessages(hilo, USER.carla, 3);
    await injectFault({
      path: '/rest/v1/chat_read_state',
      method: 'POST',
      count: 1,
      action: 'delay',
      delay_ms: 1500,
    });
    const { result, p } = await abrir(ana, await hiloDe(ana, hilo));
    await waitFor(() => expect(result.current.mensajes).toHaveLength(3));
    // The thread menu: mark unread, and on success the count becomes 1.
    await ana.readState.markUnread(hilo, USER.ana);
    p.cuentas.push([hilo, 1]);
    await waitFor(() => expect(p.cuentas.filter(([id]) => id === hilo)).toHaveLength(2));
    expect(p.cuentas.filter(([id]) => id === hilo)).toEqual([
      [hilo, 0],
      [hilo, 1],
    ]);
    expect(manual(hilo)).toBe('t');
    expect((await ana.readState.loadUnreadCounts(ana.profile)).get(hilo)).toBe(1);
  });

  it('hands chat commands to the extensions it was given and flushes the outbox with its own shell', async () => {
    const ana = await chatAs(EMAIL.ana);
    await ana.cacheStore.openCache(ana.profile.userId, ana.profile.institutionId);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const runChatCommand = vi.fn(async () => true);
    const { result, p } = await abrir(ana, await hiloDe(ana, hilo), { runChatCommand });
    await waitFor(() => expect(p.cuentas).toContainEqual([hilo, 0]));

    act(() => result.current.cambiarTexto('/celebrate'));
    await act(() => result.current.enviar());
    expect(runChatCommand).toHaveBeenCalledWith(ana.profile, hilo, '/celebrate');
    expect([result.current.texto, p.avisos]).toEqual(['', []]);

    await injectFault({ path: '/rest/v1/chat_messages', method: 'POST', count: 1, action: 'drop' });
    act(() => result.current.cambiarTexto('sin red'));
    await act(() => result.current.enviar());
    const [entrada] = ana.cacheStore.cacheSnapshot().queue;
    expect(result.current.mensajes).toMatchObject([{ id: entrada!.id, metadata: { pending: true } }]);
    await act(() => ana.conversation.runOutboxFlush(result.current.shell));
    expect(sql(`select count(*) from chat_messages where id = '${entrada!.id}'`)).toBe('1');
    expect(ana.cacheStore.cacheSnapshot().queue).toEqual([]);
  });
});
