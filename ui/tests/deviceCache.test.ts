import { describe, expect, it, vi } from 'vitest';
import { CLAVE_DUENO, PREFIJO_ALCANCES, crearCacheStore } from '../device/cache';
import {
  type MensajeCache,
  idAlcance,
  leerSnapshot,
  mensajesParaCache,
  sinDireccionesFirmadas,
} from '../device/cacheLimpieza';
import { HostFalso } from './deviceFalsos';

const guardado = (threads: { id: string }[], messages: Record<string, MensajeCache[]> = {}) =>
  JSON.stringify({ threads, messages, queue: [], rejected: [] });

function preparar() {
  const host = new HostFalso();
  return { host, store: crearCacheStore(host), local: host.almacen.datos };
}

describe('cleaning for the cache', () => {
  it('scope ids', () => {
    expect([idAlcance('u', 'i'), idAlcance('u', ''), idAlcance('u'), idAlcance('u', null)]).toEqual([
      'u-i',
      'u',
      'u',
      'u',
    ]);
  });

  it('keeps the last 300 messages and never the local assistant answers', () => {
    const lista: MensajeCache[] = [];
    for (let i = 0; i < 450; i++)
      lista.push({ id: `m${i}`, message_type: i % 50 === 49 ? 'ai_ask_combined' : 'text' });
    const r = mensajesParaCache(lista);
    expect(r).toHaveLength(300);
    expect(r.some((m) => m.message_type === 'ai_ask_combined')).toBe(false);
    // 9 answers dropped first, then the last 300 of the 441 that remain.
    expect(r[0]?.id).toBe('m143');
    expect(r[299]?.id).toBe('m448');
    expect(mensajesParaCache([{ id: 'a' }, { id: 'b', message_type: 'ai_ask_combined' }])).toEqual([
      { id: 'a' },
    ]);
  });

  it('removes signed addresses and local paths at any depth, and labels attachments', () => {
    const meta = {
      attachment_signed_url: 'https://x/s?token=1',
      file_name: 'informe.pdf',
      Thumb_SIGNED_URL_small: 'u',
      size: 3,
      partes: [
        {
          local_cache_path: '/tmp/a',
          nombre: 'a',
          hondo: { x_Local_Cache_Path_y: 1, ok: [1, { signed_url: 2 }] },
        },
      ],
      nada: null,
    };
    const original = structuredClone(meta);
    const casos: [MensajeCache, string | undefined][] = [
      [
        { id: '1', message_type: 'file', content: 'https://x/s?token=1', metadata: meta },
        '\u{1F4CE} [informe.pdf](#)',
      ],
      [{ id: '2', message_type: 'image', content: 'foto', metadata: meta }, ''],
      [
        { id: '3', message_type: 'file', content: 'c', metadata: { attachment_signed_url: 'u' } },
        '\u{1F4CE} [Archivo](#)',
      ],
      [
        {
          id: '4',
          message_type: 'file',
          content: 'c',
          metadata: { attachment_signed_url: 'u', file_name: '' },
        },
        '\u{1F4CE} [Archivo](#)',
      ],
      [
        { id: '5', message_type: 'text', content: 'sin adjunto', metadata: { attachment_signed_url: '' } },
        'sin adjunto',
      ],
      [{ id: '6', content: 'sin metadatos' }, 'sin metadatos'],
    ];
    for (const [m, contenido] of casos) {
      const [limpio] = mensajesParaCache([m]);
      expect(limpio?.content).toBe(contenido);
      expect(JSON.stringify(limpio)).not.toMatch(/signed_url|local_cache_path/i);
    }
    expect(sinDireccionesFirmadas(meta)).toEqual({
      file_name: 'informe.pdf',
      size: 3,
      partes: [{ nombre: 'a', hondo: { ok: [1, {}] } }],
      nada: null,
    });
    expect(meta).toEqual(original);
  });

  it('reads stored snapshots defensively', () => {
    expect(leerSnapshot('{"threads":[{"id":"t"}]}')).toEqual({
      threads: [{ id: 't' }],
      messages: {},
      queue: [],
      rejected: [],
    });
    expect(leerSnapshot('{"threads":5,"messages":[],"queue":{},"rejected":"x"}')).toEqual({
      threads: [],
      messages: {},
      queue: [],
      rejected: [],
    });
    for (const malo of ['null', '[]', '"x"', '{']) expect(() => leerSnapshot(malo)).toThrow();
  });
});

describe('cache store', () => {
  it("deletes another user's files before reading the new user's cache", async () => {
    const { host, store, local } = preparar();
    local.set(CLAVE_DUENO, 'A');
    local.set(PREFIJO_ALCANCES + 'A', JSON.stringify(['A-i1', 'A-i2']));
    for (const id of ['A', 'A-i1', 'A-i2', 'B-i']) host.archivos.set(id, guardado([{ id: `de-${id}` }]));
    const s = await store.openCache('B', 'i');
    expect(s.threads).toEqual([{ id: 'de-B-i' }]);
    const primeraLectura = host.llamadas.findIndex(([c]) => c === 'vquira_cache_leer');
    expect(
      host.llamadas
        .slice(0, primeraLectura)
        .map(([, id]) => id)
        .sort(),
    ).toEqual(['A', 'A-i1', 'A-i2']);
    expect([...host.archivos.keys()]).toEqual(['B-i']);
    expect(local.get(CLAVE_DUENO)).toBe('B');
    expect(local.get(PREFIJO_ALCANCES + 'B')).toBe('["B-i"]');
    expect(local.has(PREFIJO_ALCANCES + 'A')).toBe(false);
  });

  it('moves an unscoped file under the scope and deletes it only after the scoped copy reads back', async () => {
    const { host, store } = preparar();
    host.archivos.set('U', guardado([{ id: 'viejo' }]));
    const s = await store.openCache('U', 'I');
    expect(s.threads).toEqual([{ id: 'viejo' }]);
    expect(host.llamadas).toEqual([
      ['vquira_cache_leer', 'U-I'],
      ['vquira_cache_leer', 'U'],
      ['vquira_cache_guardar', 'U-I'],
      ['vquira_cache_leer', 'U-I'],
      ['vquira_cache_borrar', 'U'],
    ]);
    expect(JSON.parse(host.archivos.get('U-I') ?? '')).toEqual(JSON.parse(guardado([{ id: 'viejo' }])));
    expect(host.archivos.has('U')).toBe(false);

    // When the scoped write fails, the unscoped file stays.
    const otro = preparar();
    otro.host.archivos.set('U', guardado([{ id: 'viejo' }]));
    otro.host.fallaGuardar = true;
    expect((await otro.store.openCache('U', 'I')).threads).toEqual([{ id: 'viejo' }]);
    expect(otro.host.de('vquira_cache_borrar')).toEqual([]);
    expect(otro.host.archivos.has('U')).toBe(true);
  });

  it('keeps each company file when switching and shows it again when switching back', async () => {
    const { host, store, local } = preparar();
    await store.openCache('U', 'c1');
    store.setCachedThreads([{ id: 't1' }]);
    await store.openCache('U', 'c2');
    expect(store.cacheSnapshot().threads).toEqual([]);
    store.setCachedThreads([{ id: 't2' }]);
    expect((await store.openCache('U', 'c1')).threads).toEqual([{ id: 't1' }]);
    expect([...host.archivos.keys()].sort()).toEqual(['U-c1', 'U-c2']);
    expect(JSON.parse(local.get(PREFIJO_ALCANCES + 'U') ?? '')).toEqual(['U-c1', 'U-c2']);
    // Sign-out deletes every file of the user.
    await store.closeCache();
    expect([...host.archivos.keys()]).toEqual([]);
    expect(local.size).toBe(0);
  });

  it('lets only the later of two quick opens load and set state', async () => {
    const { host, store } = preparar();
    host.archivos.set('U-a', guardado([{ id: 'a' }]));
    host.archivos.set('U-b', guardado([{ id: 'b' }]));
    const primero = store.openCache('U', 'a');
    const segundo = store.openCache('U', 'b');
    const [r1, r2] = await Promise.all([primero, segundo]);
    expect(r2.threads).toEqual([{ id: 'b' }]);
    expect(r1.threads).toEqual([]);
    expect(host.de('vquira_cache_leer')).toEqual(['U-b']);
    store.setCachedThreads([{ id: 'b2' }]);
    await store.openCache('U', 'b');
    expect(host.escritos.map(([id]) => id)).toEqual(['U-b']);
  });

  it('writes every change in order, as the state was at that change', async () => {
    const { host, store } = preparar();
    await store.openCache('U', 'I');
    const e1 = { id: 'e1', threadId: 't1', content: 'hola' };
    const e2 = {
      id: 'e2',
      threadId: 't2',
      content: 'otra',
      reply: { id: 'r', message_type: 'file', metadata: { attachment_signed_url: 's', file_name: 'f' } },
    };
    store.setCachedThreads([{ id: 't1' }, { id: 't2' }, { id: 't3' }]);
    store.setCachedMessages('t1', [{ id: 'e1', content: 'hola' }, { id: 'm2' }]);
    store.setCachedMessages('t3', [{ id: 'm3' }]);
    store.addToOutbox(e1);
    store.addToOutbox(e1);
    store.addToOutbox(e2);
    store.addRejected(e1);
    store.addRejected(e1);
    store.removeFromOutbox('e1');
    store.addRejected({ id: 'x', threadId: 't9', content: '' });
    const s = store.cacheSnapshot();
    expect(s.queue.map((e) => e.id)).toEqual(['e2']);
    expect(s.queue[0]?.reply?.metadata).toEqual({ file_name: 'f' });
    expect(s.rejected.map((e) => e.id)).toEqual(['e1', 'x']);
    expect(s.messages.t1).toEqual([{ id: 'm2' }]);
    expect(s.messages.t9).toEqual([]);
    // Membership drops messages, queued and refused entries of conversations left.
    store.setCachedThreads([{ id: 't1' }], ['t1', 't3']);
    expect(Object.keys(store.cacheSnapshot().messages).sort()).toEqual(['t1', 't3']);
    expect(store.cacheSnapshot().queue).toEqual([]);
    expect(store.cacheSnapshot().rejected.map((e) => e.id)).toEqual(['e1']);
    store.removeRejected('e1');
    await store.openCache('U', 'I');

    const textos = host.escritos.map(([, t]) => t);
    expect(host.escritos.every(([id]) => id === 'U-I')).toBe(true);
    expect(textos).toHaveLength(12);
    expect(
      textos.every((t) => t.startsWith('{"threads":') && /"messages".*"queue".*"rejected"/.test(t)),
    ).toBe(true);
    expect(JSON.parse(textos[4] ?? '').queue.map((e: { id: string }) => e.id)).toEqual(['e1']);
    expect(JSON.parse(textos[11] ?? '')).toEqual({
      threads: [{ id: 't1' }],
      messages: { t1: [{ id: 'm2' }], t3: [{ id: 'm3' }] },
      queue: [],
      rejected: [],
    });
    expect(textos.join('')).not.toMatch(/signed_url/);
  });

  it('keeps a text queued while the file is read, and writes only once the file is known', async () => {
    const { host, store } = preparar();
    host.archivos.set(
      'U-I',
      JSON.stringify({
        threads: [{ id: 't' }],
        messages: {},
        queue: [{ id: 'q1', threadId: 't', content: 'guardado' }],
        rejected: [{ id: 'r1', threadId: 't', content: 'rechazado' }],
      }),
    );
    const invocar = host.invocar;
    let soltar: (() => void) | undefined;
    host.invocar = async <T>(cmd: string, args: Record<string, unknown>): Promise<T> => {
      if (cmd === 'vquira_cache_leer') await new Promise<void>((r) => (soltar = r));
      return invocar<T>(cmd, args);
    };
    const abriendo = store.openCache('U', 'I');
    await vi.waitFor(() => expect(soltar).toBeDefined());
    store.addToOutbox({ id: 'q2', threadId: 't', content: 'durante' });
    expect(host.de('vquira_cache_guardar')).toEqual([]);
    soltar!();
    const s = await abriendo;
    expect([s.queue.map((e) => e.id), s.rejected.map((e) => e.id), s.threads]).toEqual([
      ['q1', 'q2'],
      ['r1'],
      [{ id: 't' }],
    ]);
    await vi.waitFor(() =>
      expect(JSON.parse(host.archivos.get('U-I') ?? '').queue.map((e: { id: string }) => e.id)).toEqual([
        'q1',
        'q2',
      ]),
    );
  });

  it.each([true, false])(
    'opening the scope already open (host %s) reads nothing again and keeps queue and rejected',
    async (enHost) => {
      const { host, store } = preparar();
      host.presente = enHost;
      await store.openCache('U', 'I');
      store.addToOutbox({ id: 'q', threadId: 't', content: 'en cola' });
      store.addRejected({ id: 'r', threadId: 't', content: 'rechazado' });
      const lecturas = host.de('vquira_cache_leer').length;
      const again = await store.openCache('U', 'I');
      expect([again.queue.map((e) => e.id), again.rejected.map((e) => e.id)]).toEqual([['q'], ['r']]);
      expect(host.de('vquira_cache_leer')).toHaveLength(lecturas);
      // Another company is another scope: it starts from its own state.
      expect((await store.openCache('U', 'J')).queue).toEqual([]);
    },
  );

  it('close waits for earlier writes, deletes the files and lets later changes write nothing', async () => {
    const { host, store, local } = preparar();
    await store.openCache('U', 'I');
    store.setCachedThreads([{ id: 't' }]);
    await store.closeCache();
    expect(host.llamadas.slice(-3)[0]).toEqual(['vquira_cache_guardar', 'U-I']);
    expect(host.de('vquira_cache_borrar').sort()).toEqual(['U', 'U-I']);
    expect(host.archivos.size).toBe(0);
    expect(local.has(CLAVE_DUENO)).toBe(false);
    store.setCachedThreads([{ id: 'tarde' }]);
    await store.closeCache();
    expect(host.de('vquira_cache_guardar')).toHaveLength(1);
  });

  it('swallows command failures, bad stored text and a throwing localStorage', async () => {
    const { host, store } = preparar();
    host.archivos.set('U-I', 'no es json');
    expect(await store.openCache('U', 'I')).toEqual({ threads: [], messages: {}, queue: [], rejected: [] });
    host.fallaGuardar = true;
    host.almacen.roto = true;
    store.setCachedThreads([{ id: 't' }]);
    await expect(store.openCache('V', 'I')).resolves.toEqual({
      threads: [],
      messages: {},
      queue: [],
      rejected: [],
    });
    await expect(store.closeCache()).resolves.toBeUndefined();
  });

  it('in a plain browser works in memory but still records owner and scopes', async () => {
    const { host, store, local } = preparar();
    host.presente = false;
    local.set(CLAVE_DUENO, 'A');
    expect(await store.openCache('U', 'I')).toEqual({ threads: [], messages: {}, queue: [], rejected: [] });
    store.setCachedThreads([{ id: 't' }]);
    expect(store.cacheSnapshot().threads).toEqual([{ id: 't' }]);
    await store.closeCache();
    expect(host.llamadas).toEqual([]);
    expect(local.get(CLAVE_DUENO)).toBe('U');
    expect(local.get(PREFIJO_ALCANCES + 'U')).toBe('["U-I"]');
  });
});
