import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Borradores } from '../components/conversacion/borradores';
import { Compositor, type PropsCompositor } from '../components/conversacion/Compositor';
import type { ChatMessage } from '../data/messages';
import { traductores } from '../i18n';
import { msj, YO } from './conversacion.fixtures';

const t = traductores('es');
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const personas = [
  { id: YO, name: 'Carla Yo' },
  { id: 'p1', name: 'Carlos Ruiz' },
  { id: 'p2', name: 'Ana' },
  { id: 'p3', name: 'Marcela Caro' },
];

/** Holds the composer state the way the shell does: the text of the open thread, from its draft. */
function Arnes(props: Partial<PropsCompositor> & { hilos?: string[]; respuestaInicial?: ChatMessage }) {
  const [borradores] = useState(() => props.borradores ?? new Borradores());
  const [hilo, setHilo] = useState(props.hiloId ?? 'h1');
  const [texto, setTexto] = useState('');
  const [respuesta, setRespuesta] = useState<ChatMessage | null>(props.respuestaInicial ?? null);
  return (
    <>
      {(props.hilos ?? []).map((h) => (
        <button
          key={h}
          type="button"
          onClick={() => {
            setHilo(h);
            setTexto(borradores.leer(h));
          }}
        >
          abrir {h}
        </button>
      ))}
      <Compositor
        t={t}
        idioma="es"
        usuarioId={YO}
        hiloId={hilo}
        texto={texto}
        alCambiarTexto={setTexto}
        borradores={borradores}
        respuesta={respuesta}
        alCancelarRespuesta={() => setRespuesta(null)}
        personas={personas}
        avatares={new Map()}
        alEscribir={props.alEscribir ?? (() => {})}
        alEnviar={props.alEnviar ?? (async () => {})}
      />
    </>
  );
}

const caja = () => screen.getByRole('combobox', { name: t.chat('send_message') }) as HTMLTextAreaElement;
const escribir = (texto: string) => fireEvent.change(caja(), { target: { value: texto } });
const tecla = (key: string, extra: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(caja(), { key, ...extra });
const opciones = () => screen.queryAllByRole('option').map((o) => o.textContent);
const activa = () => screen.queryAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true');

describe('mention suggestions', () => {
  it('suggest other members by the typed query and choose with the keyboard', () => {
    render(<Arnes />);
    escribir('hola @car');
    expect(opciones()).toEqual(['CCarlos Ruiz', 'MMarcela Caro']);
    expect(caja().getAttribute('aria-expanded')).toBe('true');
    expect(caja().getAttribute('aria-activedescendant')).toBe('vq-mencion-p1');
    tecla('ArrowUp');
    expect(activa()?.id).toBe('vq-mencion-p3');
    tecla('ArrowDown');
    expect(activa()?.id).toBe('vq-mencion-p1');
    tecla('ArrowDown');
    tecla('Enter');
    expect(caja().value).toBe('hola @Marcela Caro ');
    expect(opciones()).toEqual([]);
    expect(caja().getAttribute('aria-expanded')).toBe('false');
  });

  it('Tab and Shift+Enter also choose; Escape hides them until the query changes', () => {
    const alEnviar = vi.fn(async () => {});
    render(<Arnes alEnviar={alEnviar} />);
    escribir('@an');
    tecla('Tab');
    expect(caja().value).toBe('@Ana ');
    escribir('y @ca');
    tecla('Enter', { shiftKey: true });
    expect(caja().value).toBe('y @Carlos Ruiz ');
    escribir('@m');
    fireEvent.keyDown(caja(), { key: 'Escape' });
    expect(opciones()).toEqual([]);
    // Enter with the list hidden sends instead of choosing.
    tecla('Enter');
    expect(alEnviar).toHaveBeenCalledTimes(1);
    escribir('@ma');
    expect(opciones()).toEqual(['MMarcela Caro']);
  });

  it('a click chooses without the option taking the focus', () => {
    render(<Arnes />);
    caja().focus();
    escribir('@');
    const opcion = screen.getByRole('option', { name: /Ana/ });
    expect(fireEvent.mouseDown(opcion)).toBe(false);
    fireEvent.click(opcion);
    expect(caja().value).toBe('@Ana ');
    expect(document.activeElement).toBe(caja());
  });
});

describe('drafts', () => {
  it('keep each thread its own text and restore it on return; choosing a mention is stored too', () => {
    const borradores = new Borradores();
    render(<Arnes borradores={borradores} hilos={['h1', 'h2']} />);
    escribir('para h1 @an');
    tecla('Enter');
    fireEvent.click(screen.getByText('abrir h2'));
    expect(caja().value).toBe('');
    escribir('para h2');
    fireEvent.click(screen.getByText('abrir h1'));
    expect(caja().value).toBe('para h1 @Ana ');
    expect(borradores.leer('h2')).toBe('para h2');
  });
});

describe('sending', () => {
  it('Enter sends, Shift+Enter does not, and a blank text never sends', () => {
    const alEnviar = vi.fn(async () => {});
    render(<Arnes alEnviar={alEnviar} />);
    const enviar = screen.getByRole('button', { name: t.chat('send') }) as HTMLButtonElement;
    escribir('   \n ');
    expect(enviar.disabled).toBe(true);
    tecla('Enter');
    expect(alEnviar).not.toHaveBeenCalled();
    escribir('hola');
    expect(enviar.disabled).toBe(false);
    tecla('Enter', { shiftKey: true });
    tecla('Enter', { isComposing: true });
    expect(alEnviar).not.toHaveBeenCalled();
    tecla('Enter');
    expect(alEnviar).toHaveBeenCalledTimes(1);
  });

  it('ignores a second submission while the first one runs, and accepts one after it ends', async () => {
    let terminar = () => {};
    const alEnviar = vi.fn(
      () =>
        new Promise<void>((r) => {
          terminar = r;
        }),
    );
    render(<Arnes alEnviar={alEnviar} />);
    escribir('hola');
    tecla('Enter');
    tecla('Enter');
    fireEvent.click(screen.getByRole('button', { name: t.chat('send') }));
    expect(alEnviar).toHaveBeenCalledTimes(1);
    await act(async () => terminar());
    tecla('Enter');
    expect(alEnviar).toHaveBeenCalledTimes(2);
  });

  it('a failed send releases the guard', async () => {
    const alEnviar = vi.fn(async () => {
      throw new Error('x');
    });
    render(<Arnes alEnviar={alEnviar} />);
    escribir('hola');
    tecla('Enter');
    await act(async () => {});
    tecla('Enter');
    await act(async () => {});
    expect(alEnviar).toHaveBeenCalledTimes(2);
  });

  it('broadcasts typing at most once every 1.5 s, and again at once in another thread', () => {
    let ahora = 10_000;
    vi.spyOn(Date, 'now').mockImplementation(() => ahora);
    const alEscribir = vi.fn();
    render(<Arnes alEscribir={alEscribir} hilos={['h2']} />);
    escribir('h');
    ahora += 700;
    escribir('ho');
    ahora += 700;
    escribir('hol');
    expect(alEscribir).toHaveBeenCalledTimes(1);
    ahora += 200;
    escribir('hola');
    expect(alEscribir).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByText('abrir h2'));
    ahora += 10;
    escribir('x');
    expect(alEscribir).toHaveBeenCalledTimes(3);
  });
});

describe('reply bar', () => {
  const objetivo = msj({
    id: 'q',
    sender_name: 'Bruno',
    content: `📎 [plano.pdf](https://x.test/p) ${'y'.repeat(100)}`,
  });

  it('shows who is answered and the first 80 characters; the cross and Escape drop it', () => {
    render(<Arnes respuestaInicial={objetivo} />);
    const barra = document.querySelector('.reply')!;
    expect(barra.querySelector('.reply__autor')!.textContent).toBe('Bruno');
    expect(barra.textContent).toContain(t.chat('labelReplyingTo'));
    const esperado = Array.from(objetivo.content)
      .slice(0, 80)
      .join('')
      .replace('📎 [plano.pdf](https://x.test/p)', 'plano.pdf');
    expect(barra.querySelector('.reply__texto')!.textContent).toBe(esperado);
    fireEvent.keyDown(caja(), { key: 'Escape' });
    expect(document.querySelector('.reply')).toBeNull();
    expect(document.activeElement).toBe(caja());
  });

  it('Escape closes the mention list before the reply bar', () => {
    render(<Arnes respuestaInicial={objetivo} />);
    escribir('@an');
    fireEvent.keyDown(caja(), { key: 'Escape' });
    expect(opciones()).toEqual([]);
    expect(document.querySelector('.reply')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.chat('cancel') }));
    expect(document.querySelector('.reply')).toBeNull();
  });
});
