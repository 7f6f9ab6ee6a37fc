// The composer's voice recorder on the real data layer and the running local backend: notes are
// uploaded for real; the microphone is a stand-in that hands over blocks when told (the real one is
// driven in the browser and window suites), and so are the host's speech commands.
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../data/messages';
import type { AbrirMicrofono } from '../../device/microfono';
import { traductores } from '../../i18n';
import { puenteFalso } from '../deviceFalsos';
import { pantallaDePrueba } from '../foco.disposicion';
import { chatAs, clearFaults, freshGroup, injectFault, testControl, until } from './chat';
import { EMAIL, USER, sql } from './fixtures';
import { usarFormulariosDeNode } from './formulariosNodo';

const t = traductores('es');
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
usarFormulariosDeNode();
beforeEach(() => localStorage.clear());
afterEach(async () => {
  cleanup();
  delete window.__VQUIRA__;
  vi.restoreAllMocks();
  await clearFaults();
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await testControl('POST', 'reset');
});

async function como(email: string) {
  const chat = await chatAs(email, true);
  return { ...chat, grabador: await import('../../components/conversacion/GrabadorVoz') };
}
type Como = Awaited<ReturnType<typeof como>>;

type Fallo = 'negado' | 'contexto' | null;

/** A microphone that hands over blocks of a tone when told, and counts its releases. */
function microfonoFalso(frecuencia = 48_000, fallo: Fallo = null) {
  const estado = { abierto: 0, liberado: 0, alBloque: null as ((b: Float32Array) => void) | null };
  const abrir: AbrirMicrofono = () => {
    if (fallo === 'negado') return Promise.reject(new DOMException('denied', 'NotAllowedError'));
    estado.abierto++;
    return Promise.resolve({
      frecuencia,
      empezar: (alBloque) => {
        if (fallo === 'contexto') return Promise.reject(new Error('resume'));
        estado.alBloque = alBloque;
        return Promise.resolve();
      },
      liberar: () => void estado.liberado++,
    });
  };
  let fase = 0;
  /** Hands over `segundos` of audio in blocks of `bloque` frames. */
  const hablar = (segundos: number, bloque = 4_096) => {
    let quedan = Math.round(segundos * frecuencia);
    act(() => {
      while (quedan > 0 && estado.alBloque) {
        const n = Math.min(bloque, quedan);
        estado.alBloque(Float32Array.from({ length: n }, () => 0.4 * Math.sin(fase++ / 9)));
        quedan -= n;
      }
    });
  };
  return { abrir, estado, hablar };
}

function grabador(quien: Como, hilo: string, abrir: AbrirMicrofono) {
  const enviados: ChatMessage[] = [];
  const errores: (string | undefined)[] = [];
  const fallidos: ChatMessage[] = [];
  const cancelados: number[] = [];
  const vista = render(
    <quien.grabador.GrabadorVoz
      perfil={quien.profile}
      hilo={{ id: hilo }}
      t={t}
      onSent={(m) => enviados.push(m)}
      onError={(texto) => errores.push(texto)}
      alCancelarPorCambio={() => cancelados.push(1)}
      alAdjuntoFallido={(m) => fallidos.push(m)}
      textosFallo={{ texto: 'falló', reintentar: 'reintentar', quitar: 'quitar' }}
      abrirMicrofono={abrir}
    />,
  );
  return { enviados, errores, fallidos, cancelados, vista };
}

const boton = (clave: Parameters<typeof t.chat>[0]) => screen.getByRole('button', { name: t.chat(clave) });
const notas = (hilo: string) => Number(sql(`select count(*) from chat_messages where thread_id = '${hilo}'`));

/** Microphone button, then the permission card's record button, up to the recording controls. */
async function empezarDesdeElPermiso() {
  fireEvent.click(boton('voice_record'));
  const tarjeta = screen.getByRole('dialog', { name: t.chat('voice_record') });
  fireEvent.click(tarjeta.querySelector('.vq-boton--principal')!);
  await screen.findByRole('group', { name: t.chat('voice_record') });
}

describe('recording a note', () => {
  it('asks first, counts m:ss, sends the note on stop and offers the model download', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const mic = microfonoFalso(48_000);
    const { enviados, errores } = grabador(ana, hilo, mic.abrir);

    expect(boton('voice_record').getAttribute('aria-expanded')).toBe('false');
    await empezarDesdeElPermiso();
    expect(document.activeElement).toBe(boton('voice_stop'));
    expect(screen.getByText('0:00')).toBeTruthy();
    mic.hablar(1.5, 4_000);
    await screen.findByText('0:01');

    fireEvent.click(boton('voice_stop'));
    expect(mic.estado.liberado).toBe(1);
    await waitFor(() => expect(enviados).toHaveLength(1));
    const nota = enviados[0]!;
    expect(nota.metadata).toMatchObject({
      voice_note: true,
      duration_ms: 1_500,
      uploading: false,
      file_name: 'Nota de voz.wav',
      mime_type: 'audio/wav',
      file_size: 44 + 48_000,
    });
    expect(sql(`select metadata->>'duration_ms' from chat_messages where id = '${nota.id}'`)).toBe('1500');
    // Outside the host there is no model: the note stays sent and the download is offered.
    await screen.findByRole('dialog', { name: t.chat('voice_model_download') });
    fireEvent.click(boton('voice_without_text'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(boton('voice_record')));
    expect(errores).toEqual([]);

    // The permission was given once in this conversation: the next press records at once.
    fireEvent.click(boton('voice_record'));
    await screen.findByRole('group', { name: t.chat('voice_record') });
    expect(mic.estado.abierto).toBe(2);
  });

  it('sends nothing on cancel, on Escape, on an empty recording or when the conversation changes', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const casos: [string, (r: ReturnType<typeof grabador>) => void][] = [
      ['cancel button', () => fireEvent.click(boton('voice_cancel'))],
      ['Escape', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
      ['another conversation', (r) => r.vista.unmount()],
    ];
    for (const [nombre, terminar] of casos) {
      const mic = microfonoFalso(44_100);
      const r = grabador(ana, hilo, mic.abrir);
      await empezarDesdeElPermiso();
      mic.hablar(0.5);
      terminar(r);
      expect(mic.estado.liberado, nombre).toBe(1);
      // A block that arrives after the stop is dropped, not recorded.
      mic.hablar(0.1);
      expect(r.cancelados, nombre).toEqual(nombre === 'another conversation' ? [1] : []);
      if (nombre !== 'another conversation') {
        expect(screen.queryByRole('group', { name: t.chat('voice_record') }), nombre).toBeNull();
      }
      cleanup();
    }
    const mic = microfonoFalso(48_000);
    const r = grabador(ana, hilo, mic.abrir);
    await empezarDesdeElPermiso();
    fireEvent.click(boton('voice_stop'));
    expect(mic.estado.liberado).toBe(1);
    await new Promise((fin) => setTimeout(fin, 300));
    expect(r.enviados).toEqual([]);
    expect(notas(hilo)).toBe(0);
  });

  it('reports a refused microphone, a failing audio context or a low rate, and releases what it opened', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const casos: [string, ReturnType<typeof microfonoFalso>, number][] = [
      ['refused', microfonoFalso(48_000, 'negado'), 0],
      ['audio context', microfonoFalso(48_000, 'contexto'), 1],
      ['8 kHz', microfonoFalso(8_000), 1],
    ];
    for (const [nombre, mic, liberaciones] of casos) {
      const r = grabador(ana, hilo, mic.abrir);
      fireEvent.click(boton('voice_record'));
      fireEvent.click(screen.getByRole('dialog').querySelector('.vq-boton--principal')!);
      await waitFor(() => expect(r.errores, nombre).toEqual([undefined]));
      expect(mic.estado.liberado, nombre).toBe(liberaciones);
      expect(screen.queryByRole('group', { name: t.chat('voice_record') }), nombre).toBeNull();
      // Not stuck: the button is there to try again.
      expect(boton('voice_record'), nombre).toBeTruthy();
      cleanup();
    }
    expect(notas(hilo)).toBe(0);
  });

  it('stops by itself at 20 minutes, sends the whole note and says why', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const mic = microfonoFalso(16_000);
    const { enviados } = grabador(ana, hilo, mic.abrir);
    await empezarDesdeElPermiso();
    mic.hablar(1_201, 1_600_000);
    expect(mic.estado.liberado).toBe(1);
    expect((await screen.findByRole('status')).textContent).toBe(t.chat('voice_limit_reached'));
    // A 38 MB upload, polled plainly rather than through the testing library's waiting. On a loaded
    // machine the gateway may drop so long a body; the note is then kept for the retry card, whose
    // retry sends the same recording.
    const enviadoOReintento = () =>
      enviados.length > 0 || screen.queryByRole('dialog', { name: 'falló' }) !== null;
    await until(enviadoOReintento, (listo) => listo, 180_000);
    const reintento = screen.queryByRole('dialog', { name: 'falló' });
    if (enviados.length === 0 && reintento) {
      expect(notas(hilo)).toBe(0);
      fireEvent.click(reintento.querySelector('.vq-boton--principal')!);
      await until(
        () => enviados.length,
        (n) => n === 1,
        180_000,
      );
    }
    expect(enviados[0]!.metadata).toMatchObject({ duration_ms: 1_200_000, file_size: 44 + 38_400_000 });
  }, 240_000);
});

describe('after the note is sent', () => {
  it('transcribes with the model in place and stores the text on the note', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const host = puenteFalso({
      vquira_modelo_estado: () => Promise.resolve(true),
      vquira_transcribir: () => Promise.resolve({ text: ' una nota ', lang: 'es' }),
    });
    window.__VQUIRA__ = host.puente;
    const mic = microfonoFalso(48_000);
    const { enviados, errores } = grabador(ana, hilo, mic.abrir);
    await empezarDesdeElPermiso();
    mic.hablar(1);
    fireEvent.click(boton('voice_stop'));
    await waitFor(() => expect(enviados).toHaveLength(2));
    expect(enviados[1]!.id).toBe(enviados[0]!.id);
    expect(enviados[1]!.metadata).toMatchObject({ transcript: 'una nota', transcript_lang: 'es' });
    expect(sql(`select metadata->>'transcript' from chat_messages where id = '${enviados[0]!.id}'`)).toBe(
      'una nota',
    );
    // The host got the recorded file as it was sent.
    const wav = host.llamadas.find((l) => l.cmd === 'vquira_transcribir')!.args as Uint8Array;
    expect(wav.length).toBe(44 + 32_000);
    expect(errores).toEqual([]);
  });

  it('keeps a note the host refuses as audio, sent without text, and says so', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    window.__VQUIRA__ = puenteFalso({
      vquira_modelo_estado: () => Promise.resolve(true),
      vquira_transcribir: () => Promise.reject('audio_invalido'),
    }).puente;
    const mic = microfonoFalso(48_000);
    const { enviados, errores } = grabador(ana, hilo, mic.abrir);
    await empezarDesdeElPermiso();
    mic.hablar(0.05);
    fireEvent.click(boton('voice_stop'));
    await waitFor(() => expect(errores).toEqual([t.chat('voice_invalid_format')]));
    expect(enviados).toHaveLength(1);
    expect(notas(hilo)).toBe(1);
  });

  it('offers a retry when the note could not be stored, and sends the same recording again', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const mic = microfonoFalso(48_000);
    const { enviados } = grabador(ana, hilo, mic.abrir);
    await empezarDesdeElPermiso();
    mic.hablar(1);
    await injectFault({
      path: '/rest/v1/chat_messages',
      method: 'POST',
      count: 5,
      action: 'status',
      status: 500,
    });
    fireEvent.click(boton('voice_stop'));
    const tarjeta = await screen.findByRole('dialog', { name: 'falló' });
    expect(notas(hilo)).toBe(0);
    await clearFaults();
    fireEvent.click(tarjeta.querySelector('.vq-boton--principal')!);
    await waitFor(() => expect(enviados).toHaveLength(1));
    expect(enviados[0]!.metadata).toMatchObject({ voice_note: true, duration_ms: 1_000 });
    expect(notas(hilo)).toBe(1);
  });
});
