// The voice-note player on the real data layer and the running local backend: the note is uploaded for
// real, its audio fetched from the signed address; only the host's speech commands are a stand-in.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../data/messages';
import { traductores } from '../../i18n';
import { puenteFalso } from '../deviceFalsos';
import { pantallaDePrueba } from '../foco.disposicion';
import { chatAs, freshGroup, testControl } from './chat';
import { EMAIL, USER, sql } from './fixtures';
import { usarFormulariosDeNode } from './formulariosNodo';

const t = traductores('es');
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
usarFormulariosDeNode();
beforeEach(() => {
  localStorage.clear();
  // jsdom has no media playback: a play that the page asks for is recorded instead.
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  delete window.__VQUIRA__;
  vi.restoreAllMocks();
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await testControl('POST', 'reset');
});

// Every person on a device of their own: the session stays in the page while a stand-in host answers.
async function como(email: string) {
  const chat = await chatAs(email, true);
  return {
    ...chat,
    adjuntos: await import('../../data/adjuntos'),
    voz: await import('../../components/conversacion/ReproductorVoz'),
    grabador: await import('../../device/grabadorWav'),
  };
}
type Como = Awaited<ReturnType<typeof como>>;

/** Ana's note of one second, sent the way the recorder sends it. */
async function notaDeAna(ana: Como, hilo: string) {
  const g = new ana.grabador.GrabadorWav(16_000);
  g.agregar(Float32Array.from({ length: 16_000 }, (_, i) => 0.3 * Math.sin(i / 5)));
  const archivo = g.archivo();
  const mensaje = await ana.adjuntos.uploadAttachment(
    ana.profile,
    { id: hilo },
    archivo,
    { voice_note: true, duration_ms: g.duracionMs },
    crypto.randomUUID(),
  );
  return { mensaje, bytes: new Uint8Array(await archivo.arrayBuffer()) };
}

function reproductor(quien: Como, mensaje: ChatMessage) {
  const cambios: ChatMessage[] = [];
  const avisos: (string | undefined)[] = [];
  const vista = render(
    <quien.voz.ReproductorVoz
      mensaje={mensaje}
      perfil={quien.profile}
      t={t}
      alCambiar={(m) => cambios.push(m)}
      alError={(texto) => avisos.push(texto)}
    />,
  );
  return { cambios, avisos, vista };
}

const transcriptGuardado = (id: string) =>
  sql(`select coalesce(metadata->>'transcript', '-') from chat_messages where id = '${id}'`);

/** A host with the model in place whose transcription answers `respuesta`. */
function hostConModelo(respuesta: () => Promise<unknown>) {
  const f = puenteFalso({
    vquira_modelo_estado: () => Promise.resolve(true),
    vquira_transcribir: respuesta,
  });
  window.__VQUIRA__ = f.puente;
  return f;
}

describe('getting the text of a note', () => {
  it('transcribes the downloaded audio and stores the text on one’s own note', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje, bytes } = await notaDeAna(ana, hilo);
    const host = hostConModelo(() => Promise.resolve({ text: '  hola desde la nota ', lang: 'es' }));
    const { cambios, avisos } = reproductor(ana, mensaje);

    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_get_text') }));
    await waitFor(() => expect(cambios).toHaveLength(1));
    expect(cambios[0]!.metadata).toMatchObject({ transcript: 'hola desde la nota', transcript_lang: 'es' });
    expect(transcriptGuardado(mensaje.id)).toBe('hola desde la nota');
    // The host got exactly the stored file's bytes, fetched back from the note's address.
    const enviado = host.llamadas.find((l) => l.cmd === 'vquira_transcribir')!.args as Uint8Array;
    expect(Array.from(enviado)).toEqual(Array.from(bytes));
    expect(avisos).toEqual([]);
  });

  it('shows another member’s note’s text in the player only, never stores it', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje } = await notaDeAna(ana, hilo);
    const carla = await como(EMAIL.carla);
    hostConModelo(() => Promise.resolve({ text: 'lo que dijo Ana', lang: 'es' }));
    const { cambios, vista } = reproductor(carla, mensaje);

    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_get_text') }));
    expect((await screen.findByText('lo que dijo Ana')).className).toBe('voz__texto');
    expect(cambios).toEqual([]);
    expect(transcriptGuardado(mensaje.id)).toBe('-');
    vista.unmount();
    reproductor(carla, mensaje);
    expect(screen.getByRole('button', { name: t.chat('voice_get_text') })).toBeTruthy();
  });

  it('reports a note the host refuses as audio with its own text, other failures without one', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje } = await notaDeAna(ana, hilo);
    for (const [codigo, aviso] of [
      ['audio_invalido', t.chat('voice_invalid_format')],
      ['transcripcion', undefined],
    ] as const) {
      hostConModelo(() => Promise.reject(codigo));
      const { avisos, cambios, vista } = reproductor(ana, mensaje);
      fireEvent.click(screen.getByRole('button', { name: t.chat('voice_get_text') }));
      await waitFor(() => expect(avisos).toEqual([aviso]));
      expect(cambios).toEqual([]);
      vista.unmount();
    }
    expect(transcriptGuardado(mensaje.id)).toBe('-');
  });

  it('asks before downloading the model, then downloads, transcribes and stores', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje } = await notaDeAna(ana, hilo);
    let modelo = false;
    const host = puenteFalso({
      'plugin:event|listen': () => Promise.resolve(7),
      'plugin:event|unlisten': () => Promise.resolve(null),
      vquira_modelo_estado: () => Promise.resolve(modelo),
      vquira_modelo_bajar: () => {
        modelo = true;
        return Promise.resolve(null);
      },
      vquira_transcribir: () => Promise.resolve({ text: 'ya con modelo', lang: 'es' }),
    });
    window.__VQUIRA__ = host.puente;
    const { cambios } = reproductor(ana, mensaje);
    const obtener = screen.getByRole('button', { name: t.chat('voice_get_text') });

    // "Without text" closes the card and gives the focus back to the button.
    fireEvent.click(obtener);
    const tarjeta = await screen.findByRole('dialog', { name: t.chat('voice_model_download') });
    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_without_text') }));
    expect(tarjeta.isConnected).toBe(false);
    await waitFor(() => expect(document.activeElement).toBe(obtener));
    expect(host.llamadas.map((l) => l.cmd)).not.toContain('vquira_modelo_bajar');

    fireEvent.click(obtener);
    await screen.findByRole('dialog', { name: t.chat('voice_model_download') });
    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_model_download') }));
    await waitFor(() => expect(cambios).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(transcriptGuardado(mensaje.id)).toBe('ya con modelo');
  });

  it('outside the host offers the download card instead of calling anything', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje } = await notaDeAna(ana, hilo);
    const { avisos } = reproductor(ana, mensaje);
    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_get_text') }));
    await screen.findByRole('dialog', { name: t.chat('voice_model_download') });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(avisos).toEqual([]);
  });
});

describe('playing a note', () => {
  it('loads the audio on the first press, plays when ready and applies the speed chosen before', async () => {
    const ana = await como(EMAIL.ana);
    const hilo = freshGroup([USER.ana, USER.carla]);
    const { mensaje } = await notaDeAna(ana, hilo);
    reproductor(ana, mensaje);
    const rango = document.querySelector<HTMLInputElement>('.voz__rango')!;
    expect(rango.disabled).toBe(true);
    expect(document.querySelector('.voz__tiempo')!.textContent).toBe('0:01');
    expect(document.querySelector('audio')).toBeNull();

    const velocidad = document.querySelector<HTMLButtonElement>('.voz__velocidad')!;
    fireEvent.click(velocidad);
    fireEvent.click(velocidad);
    expect(velocidad.textContent).toBe('2×');

    fireEvent.click(screen.getByRole('button', { name: t.chat('voice_play') }));
    const audio = await waitFor(() => {
      const el = document.querySelector('audio');
      if (!el) throw new Error('no audio yet');
      return el;
    });
    expect(audio.src).toMatch(/^http/);
    expect(rango.disabled).toBe(false);
    fireEvent.loadedMetadata(audio);
    expect(audio.playbackRate).toBe(2);
    expect(HTMLMediaElement.prototype.play).not.toHaveBeenCalled();
    fireEvent.canPlay(audio);
    expect(HTMLMediaElement.prototype.play).toHaveBeenCalledTimes(1);
    // Ready once: a later "can play" (after a seek, say) does not start it again.
    fireEvent.canPlay(audio);
    expect(HTMLMediaElement.prototype.play).toHaveBeenCalledTimes(1);
    // The audio itself is the stored file.
    const respuesta = await fetch(audio.src);
    expect(respuesta.ok).toBe(true);
    expect(new Uint8Array(await respuesta.arrayBuffer()).subarray(0, 4)).toEqual(
      new Uint8Array([82, 73, 70, 70]),
    );
  });
});
