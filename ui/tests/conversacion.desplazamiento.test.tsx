import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Conversacion } from '../components/conversacion/Conversacion';
import type { ChatMessage } from '../data/messages';
import { traductores } from '../i18n';
import { HILO, msj, YO } from './conversacion.fixtures';

// jsdom lays nothing out: every row of the list counts as 100 px in a 300 px high list.
const ALTO_FILA = 100;
const ALTO_VISTA = 300;
const arribas = new WeakMap<Element, number>();
const altoDe = (el: Element) => el.querySelectorAll('.fila, .fecha').length * ALTO_FILA;

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'scrollHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return altoDe(this);
    },
  });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => ALTO_VISTA });
  Object.defineProperty(HTMLElement.prototype, 'scrollTop', {
    configurable: true,
    get(this: HTMLElement) {
      return arribas.get(this) ?? 0;
    },
    set(this: HTMLElement, v: number) {
      arribas.set(this, Math.max(0, Math.min(v, altoDe(this) - ALTO_VISTA)));
    },
  });
  // The list moves through the virtualiser, which scrolls with scrollTo (jsdom has none).
  HTMLElement.prototype.scrollTo = function (this: HTMLElement, o?: ScrollToOptions | number) {
    if (typeof o === 'object' && o.top !== undefined) this.scrollTop = o.top;
  } as HTMLElement['scrollTo'];
});
afterAll(() => {
  for (const p of ['scrollHeight', 'clientHeight', 'scrollTop', 'scrollTo'])
    Reflect.deleteProperty(HTMLElement.prototype, p);
});
afterEach(() => cleanup());

const t = traductores('es');
const dia = (min: number) => new Date(Date.UTC(2026, 11, 16, 9, min)).toISOString();
const serie = (desde: number, hasta: number) =>
  Array.from({ length: hasta - desde }, (_, i) => msj({ id: `m${desde + i}`, created_at: dia(desde + i) }));

function Vista({ mensajes, filtro = 'all' }: { mensajes: ChatMessage[]; filtro?: 'all' | 'messages' }) {
  return (
    <Conversacion
      t={t}
      idioma="es"
      sesion={{
        authId: 'a',
        userId: YO,
        email: '',
        displayName: 'Yo',
        institutionId: 'i',
        institutionName: '',
        role: 'member',
        institutions: [],
      }}
      hilo={{
        id: HILO,
        institution_id: 'i',
        context_type: 'project',
        context_id: null,
        name: 'Obra',
        description: null,
        project_id: null,
        created_by: null,
        active: true,
        last_message_at: null,
        last_message: null,
        last_sender_name: null,
      }}
      titulo="Obra"
      hiloPadre={null}
      alVolverAlPadre={() => {}}
      avatares={new Map()}
      mensajes={mensajes}
      tareas={[]}
      marcasLectura={new Map()}
      fijados={[]}
      reacciones={[]}
      personas={[]}
      escribiendo=""
      rechazados={[]}
      filtro={filtro}
      alCambiarFiltro={() => {}}
      vista={null}
      consultarAnteriores={async () => false}
      cargandoAnteriores={false}
      alCargarAnteriores={() => {}}
      buscandoSalto={false}
      alSaltarA={() => {}}
      alAlternarReaccion={async () => {}}
      alResponder={() => {}}
      alReintentar={() => {}}
      alAviso={() => {}}
      alBuscar={() => {}}
      alEditarGrupo={() => {}}
      alInforme={() => {}}
      menu={null}
      compositor={null}
    />
  );
}

const lista = () => document.querySelector<HTMLElement>('[data-mensajes]')!;
const desplazarA = (arriba: number) => {
  lista().scrollTop = arriba;
  fireEvent.scroll(lista());
};
const fondo = () => altoDe(lista()) - ALTO_VISTA;

describe('scrolling', () => {
  it('opens at the bottom and follows new messages while the reader is there', () => {
    const { rerender } = render(<Vista mensajes={serie(10, 20)} />);
    expect(lista().scrollTop).toBe(fondo());
    rerender(<Vista mensajes={serie(10, 21)} />);
    expect(lista().scrollTop).toBe(fondo());
  });

  it('a new message does not move a reader who is more than 80 px above the bottom', () => {
    const { rerender } = render(<Vista mensajes={serie(10, 20)} />);
    desplazarA(fondo() - 81);
    const antes = lista().scrollTop;
    rerender(<Vista mensajes={serie(10, 21)} />);
    expect(lista().scrollTop).toBe(antes);
    // Within 80 px of the bottom still counts as there.
    desplazarA(fondo() - 79);
    rerender(<Vista mensajes={serie(10, 22)} />);
    expect(lista().scrollTop).toBe(fondo());
  });

  it('older rows put on top keep the rows on screen in place', () => {
    const { rerender } = render(<Vista mensajes={serie(10, 20)} />);
    desplazarA(250);
    rerender(<Vista mensajes={serie(4, 20)} />);
    expect(lista().scrollTop).toBe(250 + 6 * ALTO_FILA);
  });

  it('switching the filter goes to the bottom even when the reader was up the list', () => {
    const { rerender } = render(<Vista mensajes={serie(10, 20)} />);
    desplazarA(0);
    rerender(<Vista mensajes={serie(10, 20)} filtro="messages" />);
    expect(lista().scrollTop).toBe(fondo());
  });
});
