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

  // Written offline, then the network is back: a text typed before the next timed flush must not
  // overtake the older ones still queued for the same conversation.
  it.each([
    ['no flush is running', false],
    ['a flush is already on its way', true],
  ])(
    'a new text goes out behind the queued ones when %s: stored in order, once each',
    async (_c, enCurso) => {
      const ana = await chatAs(EMAIL.ana);
      await ana.cacheStore.openCache(ana.profile.userId, ana.profile.institutionId);
      const hilo = freshGroup([USER.ana, USER.carla]);
      const { result, p } = await abrir(ana, await hiloDe(ana, hilo));
      await waitFor(() => expect(p.cuentas).toContainEqual([hilo, 0]));

      await injectFault({ path: '/rest/v1/chat_messages', method: 'POST', count: -1, action: 'drop' });
      for (const texto of ['uno', 'dos', 'tres']) {
        act(() => result.current.cambiarTexto(texto));
        await act(() => result.current.enviar());
      }
      expect(ana.cacheStore.cacheSnapshot().queue.map((e) => e.content)).toEqual(['uno', 'dos', 'tres']);
      // Whatever flush the offline sends started gives up; then the network is back.
      await waitFor(() => expect(result.current.shell.flushing.current).toBe(false));
      await clearFaults();
      expect(ana.cacheStore.cacheSnapshot().queue).toHaveLength(3);

      let vaciado: Promise<void> | undefined;
      if (enCurso) {
        // The first resend waits at the gateway while the fourth text is typed.
        await injectFault({
          path: '/rest/v1/chat_messages',
          method: 'POST',
          count: 1,
          action: 'delay',
          delay_ms: 1500,
        });
        vaciado = ana.conversation.runOutboxFlush(result.current.shell);
      }
      act(() => result.current.cambiarTexto('cuatro'));
      await act(() => result.current.enviar());
      expect(result.current.mensajes.at(-1)).toMatchObject({
        content: 'cuatro',
        metadata: { pending: true },
      });
      expect(result.current.texto).toBe('');
      // Nothing else flushes here (the main screen's timer is not running): the send itself must see to it.
      const orden = () =>
        sql(
          `select string_agg(content, ',' order by created_at, id) from chat_messages where thread_id = '${hilo}'`,
        );
      await waitFor(() => expect(orden()).toBe('uno,dos,tres,cuatro'));
      await vaciado;
      await waitFor(() => expect(ana.cacheStore.cacheSnapshot().queue).toEqual([]));
      // The pending copies give way to the stored rows once the conversation reloads.
      await waitFor(() =>
        expect(result.current.mensajes.map((m) => [m.content, Boolean(m.metadata?.pending)])).toEqual([
          ['uno', false],
          ['dos', false],
          ['tres', false],
          ['cuatro', false],
        ]),
      );
      expect(orden()).toBe('uno,dos,tres,cuatro');
      expect(p.avisos).toEqual([]);
    },
  );
});
