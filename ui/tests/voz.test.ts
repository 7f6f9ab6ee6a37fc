import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PuenteHost } from '../device/puente';
import { puenteFalso } from './deviceFalsos';

async function cargar(puente?: PuenteHost) {
  vi.resetModules();
  window.__VQUIRA__ = puente;
  return {
    modelo: await import('../device/modelo'),
    transcripcion: await import('../device/transcripcion'),
  };
}

beforeEach(() => {
  delete window.__VQUIRA__;
});
afterEach(() => {
  delete window.__VQUIRA__;
});

describe('speech model status', () => {
  it('is false outside the host without calling anything', async () => {
    const { modelo } = await cargar(undefined);
    await expect(modelo.estadoModelo()).resolves.toBe(false);
  });

  it('asks the host inside it and lets its errors through', async () => {
    const f = puenteFalso({ vquira_modelo_estado: () => Promise.resolve(true) });
    const { modelo } = await cargar(f.puente);
    await expect(modelo.estadoModelo()).resolves.toBe(true);
    expect(f.llamadas).toEqual([{ cmd: 'vquira_modelo_estado', args: undefined }]);

    const g = puenteFalso({ vquira_modelo_estado: () => Promise.reject('carpeta_modelo') });
    const otro = await cargar(g.puente);
    await expect(otro.modelo.estadoModelo()).rejects.toBe('carpeta_modelo');
  });
});

describe('model download hook', () => {
  it('follows progress events, tracks the download and unsubscribes when unmounted', async () => {
    let terminar: (v: unknown) => void = () => undefined;
    const f = puenteFalso({
      'plugin:event|listen': () => Promise.resolve(41),
      'plugin:event|unlisten': () => Promise.resolve(null),
      vquira_modelo_bajar: () => new Promise((r) => (terminar = r)),
    });
    const { modelo } = await cargar(f.puente);
    const { result, unmount } = renderHook(() => modelo.useBajarModelo());
    expect(result.current).toMatchObject({ progress: 0, downloading: false });
    await act(async () => undefined);
    expect(f.llamadas[0]).toMatchObject({
      cmd: 'plugin:event|listen',
      args: { event: 'vquira_modelo_avance', target: { kind: 'Any' } },
    });

    for (const [recibidos, esperado] of [
      [1, 33],
      [2, 67],
      [3, 100],
    ] as const) {
      act(() => f.emitir({ recibidos, total: 3 }));
      expect(result.current.progress).toBe(esperado);
    }

    let bajada: Promise<void> = Promise.resolve();
    act(() => {
      bajada = result.current.bajar();
    });
    expect(result.current).toMatchObject({ progress: 0, downloading: true });
    act(() => f.emitir({ recibidos: 1, total: 2 }));
    expect(result.current.progress).toBe(50);
    await act(async () => {
      terminar(null);
      await bajada;
    });
    expect(result.current.downloading).toBe(false);

    unmount();
    await act(async () => undefined);
    expect(f.llamadas.at(-1)).toEqual({
      cmd: 'plugin:event|unlisten',
      args: { event: 'vquira_modelo_avance', eventId: 41 },
    });
    expect(f.callbacks.size).toBe(0);
  });

  it('ends the download state on failure and hands the code to the caller', async () => {
    const f = puenteFalso({
      'plugin:event|listen': () => Promise.resolve(1),
      'plugin:event|unlisten': () => Promise.resolve(null),
      vquira_modelo_bajar: () => Promise.reject('huella_modelo'),
    });
    const { modelo } = await cargar(f.puente);
    const { result } = renderHook(() => modelo.useBajarModelo());
    let error: unknown;
    await act(async () => {
      await result.current.bajar().catch((e: unknown) => (error = e));
    });
    expect(error).toBe('huella_modelo');
    expect(result.current.downloading).toBe(false);
  });
});

describe('transcription', () => {
  it('sends the blob bytes as the raw body and returns the host result', async () => {
    const f = puenteFalso({
      vquira_transcribir: () => Promise.resolve({ lang: 'es', text: 'hola' }),
    });
    const { transcripcion } = await cargar(f.puente);
    const blob = new Blob([new Uint8Array([82, 73, 70, 70, 0, 255])], { type: 'audio/wav' });
    await expect(transcripcion.transcribir(blob)).resolves.toEqual({ lang: 'es', text: 'hola' });
    const enviado = f.llamadas[0]?.args;
    expect(enviado).toBeInstanceOf(Uint8Array);
    expect(Array.from(enviado as Uint8Array)).toEqual([82, 73, 70, 70, 0, 255]);
  });

  it('passes the host error code on', async () => {
    const f = puenteFalso({ vquira_transcribir: () => Promise.reject('audio_invalido') });
    const { transcripcion } = await cargar(f.puente);
    await expect(transcripcion.transcribir(new Blob([]))).rejects.toBe('audio_invalido');
  });
});
