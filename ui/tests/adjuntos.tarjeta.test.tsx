// The attachment card: what it shows while uploading, for a file known only by its path, and for one's
// own failed upload; files pasted into the composer are attached, not typed.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Borradores } from '../components/conversacion/borradores';
import { Compositor } from '../components/conversacion/Compositor';
import { TarjetaAdjunto } from '../components/conversacion/TarjetaAdjunto';
import type { ChatMessage } from '../data/messages';
import { traductores } from '../i18n';

const t = traductores('es');
afterEach(cleanup);

const adjunto = (
  metadata: ChatMessage['metadata'],
  tipo: ChatMessage['message_type'] = 'text',
): ChatMessage => ({
  id: 'm1',
  thread_id: 'h1',
  sender_id: 'yo',
  sender_name: 'Yo',
  message_type: tipo,
  content: '📎 [plano.pdf](#)',
  metadata,
  created_at: '2026-12-01T10:00:00Z',
});

describe('attachment card', () => {
  it('while uploading: a disabled file button with a spinner and the uploading tooltip', () => {
    render(
      <TarjetaAdjunto
        mensaje={adjunto({ uploading: true, file_name: 'plano.pdf' })}
        t={t}
        alError={() => {}}
      />,
    );
    const boton = screen.getByRole('button', { name: 'plano.pdf' });
    expect((boton as HTMLButtonElement).disabled).toBe(true);
    expect(boton.getAttribute('title')).toBe(t.chat('stateUploading'));
    expect(boton.querySelector('.vq-girando')).not.toBeNull();
  });

  it('a file known only by its path shows the file button and no preview', () => {
    const { container } = render(
      <TarjetaAdjunto
        mensaje={adjunto({ attachment_storage_path: 'x/y.png', attachment_bucket: 'b' }, 'image')}
        t={t}
        alError={() => {}}
      />,
    );
    expect(container.querySelector('.attachment__imagen')).toBeNull();
    expect(
      (screen.getByRole('button', { name: t.chat('chat_download') }) as HTMLButtonElement).disabled,
    ).toBe(false);
  });

  it('a failed own upload: the group with its notice, remove and retry; both disabled while one runs', async () => {
    let terminar = () => {};
    const alReintentar = vi.fn(() => new Promise<void>((r) => (terminar = r)));
    render(
      <TarjetaAdjunto
        mensaje={adjunto({ uploading: true, file_name: '<b>x</b>.pdf' })}
        t={t}
        alError={() => {}}
        fallo={{
          aviso: t.plano('attachmentFailed'),
          reintentar: t.plano('retry'),
          quitar: t.chat('attach_file_remove'),
          alReintentar,
          alQuitar: vi.fn(async () => {}),
        }}
      />,
    );
    const grupo = screen.getByRole('group', { name: t.plano('attachmentFailed') });
    // A name is text, never markup.
    expect(grupo.querySelector('.attachment__nombre')?.textContent).toBe('<b>x</b>.pdf');
    expect(grupo.querySelector('b')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.plano('retry') }));
    expect(alReintentar).toHaveBeenCalledTimes(1);
    expect(
      (screen.getByRole('button', { name: t.chat('attach_file_remove') }) as HTMLButtonElement).disabled,
    ).toBe(true);
    terminar();
    await waitFor(() =>
      expect(
        (screen.getByRole('button', { name: t.chat('attach_file_remove') }) as HTMLButtonElement).disabled,
      ).toBe(false),
    );
  });
});

describe('composer', () => {
  it('attaches pasted files instead of pasting text, and offers the attach button by its name', () => {
    const alAdjuntar = vi.fn();
    render(
      <Compositor
        t={t}
        idioma="es"
        usuarioId="yo"
        hiloId="h1"
        texto=""
        alCambiarTexto={() => {}}
        borradores={new Borradores()}
        respuesta={null}
        alCancelarRespuesta={() => {}}
        personas={[]}
        avatares={new Map()}
        alEscribir={() => {}}
        alEnviar={async () => {}}
        alAdjuntar={alAdjuntar}
      />,
    );
    expect((screen.getByRole('button', { name: 'Adjuntar archivo' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
    const captura = new File(['png'], 'captura.png', { type: 'image/png' });
    fireEvent.paste(screen.getByRole('combobox'), { clipboardData: { files: [captura] } });
    expect(alAdjuntar).toHaveBeenCalledWith([captura]);
  });
});
