import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { AnimatePresence } from 'framer-motion';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BotonMenu } from '../components/BotonMenu';
import {
  apilar,
  cerrarPaneles,
  hayCapaBloqueante,
  hayVentanaAbierta,
  manejarEscape,
  pilaDeCapas,
  type Capa,
  type TipoCapa,
} from '../components/capas/pila';
import { colocarFlotante } from '../components/capas/posicion';
import { usarCapa } from '../components/capas/usarCapa';
import { usarPanel } from '../components/capas/usarPanel';
import { Ventana } from '../components/Ventana';
import { pantallaDePrueba } from './foco.disposicion';

pantallaDePrueba();
afterEach(() => cleanup());

function pila(...tipos: TipoCapa[]): { capas: Capa[]; cerradas: string[] } {
  const cerradas: string[] = [];
  const capas: Capa[] = [];
  tipos.forEach((tipo, i) =>
    apilar(capas, { tipo, orden: i + 1, cerrar: () => cerradas.push(`${tipo}${i}`) }),
  );
  return { capas, cerradas };
}

describe('overlay stack', () => {
  it.each<[TipoCapa[], boolean, boolean]>([
    [[], false, false],
    [['liviana'], false, false],
    [['liviana', 'panel'], true, false],
    [['ventana', 'liviana'], true, true],
  ])('%j blocks shortcuts: %s, has a dialog: %s', (tipos, bloqueante, ventana) => {
    const { capas } = pila(...tipos);
    expect(hayCapaBloqueante(capas)).toBe(bloqueante);
    expect(hayVentanaAbierta(capas)).toBe(ventana);
  });

  it('keeps creation order even when a parent registers after its child', () => {
    const capas: Capa[] = [];
    apilar(capas, { tipo: 'panel', orden: 5, cerrar: () => {} });
    apilar(capas, { tipo: 'ventana', orden: 3, cerrar: () => {} });
    expect(capas.map((c) => c.orden)).toEqual([3, 5]);
  });

  it('closing all panels closes them top first and leaves dialogs and light layers', () => {
    const { capas, cerradas } = pila('ventana', 'panel', 'liviana', 'panel');
    cerrarPaneles(capas);
    expect(cerradas).toEqual(['panel3', 'panel1']);
  });

  it.each<[string, KeyboardEventInit, TipoCapa[], string[]]>([
    ['Escape closes only the top entry', { key: 'Escape' }, ['ventana', 'panel'], ['panel1']],
    ['other keys do nothing', { key: 'Enter' }, ['ventana'], []],
    ['composition is left alone', { key: 'Escape', isComposing: true }, ['ventana'], []],
    ['an empty stack does nothing', { key: 'Escape' }, [], []],
  ])('%s', (_caso, init, tipos, esperado) => {
    const { capas, cerradas } = pila(...tipos);
    const e = new KeyboardEvent('keydown', { ...init, cancelable: true });
    manejarEscape(e, capas);
    expect(cerradas).toEqual(esperado);
    expect(e.defaultPrevented).toBe(esperado.length > 0);
  });
});

describe('popover placement', () => {
  const ventana = { ancho: 1000, alto: 700 };
  const tam = { ancho: 200, alto: 150 };
  it.each<[string, { top: number; bottom: number; left: number; right: number }, 'inicio' | 'fin', object]>([
    [
      'below when it fits',
      { top: 100, bottom: 130, left: 300, right: 340 },
      'inicio',
      { top: 134, left: 300, arriba: false },
    ],
    [
      'above near the bottom',
      { top: 600, bottom: 630, left: 300, right: 340 },
      'inicio',
      { top: 446, left: 300, arriba: true },
    ],
    [
      'below even if cut when above has no room either',
      { top: 120, bottom: 600, left: 300, right: 340 },
      'inicio',
      { top: 604, left: 300, arriba: false },
    ],
    [
      'end alignment uses the right edge',
      { top: 100, bottom: 130, left: 300, right: 340 },
      'fin',
      { top: 134, left: 140, arriba: false },
    ],
    [
      'kept 8 px from the left edge',
      { top: 100, bottom: 130, left: 2, right: 40 },
      'fin',
      { top: 134, left: 8, arriba: false },
    ],
    [
      'kept 8 px from the right edge',
      { top: 100, bottom: 130, left: 900, right: 940 },
      'inicio',
      { top: 134, left: 792, arriba: false },
    ],
  ])('%s', (_caso, ancla, alinear, esperado) => {
    expect(colocarFlotante(ancla, tam, ventana, alinear)).toEqual(esperado);
  });
});

function Capa({
  tipo,
  nombre,
  alCerrar,
}: {
  tipo: TipoCapa | boolean;
  nombre: string;
  alCerrar: (n: string) => void;
}) {
  usarCapa(true, () => alCerrar(nombre), tipo);
  return null;
}

/** A dialog with a menu inside, opened from a button, next to a composer. */
function Pantalla({ conMenu = true }: { conMenu?: boolean }) {
  const [abierta, setAbierta] = useState(false);
  const [conBoton, setConBoton] = useState(true);
  return (
    <>
      <textarea data-foco-base="1" aria-label="escribir" />
      {conBoton ? (
        <button type="button" onClick={() => setAbierta(true)}>
          abrir
        </button>
      ) : null}
      <AnimatePresence>
        {abierta ? (
          <Ventana titulo="Diálogo" etiquetaCerrar="Cerrar" alCerrar={() => setAbierta(false)}>
            <button type="button" onClick={() => setConBoton(false)}>
              quitar
            </button>
            {conMenu ? (
              <BotonMenu etiqueta="Opciones" opciones={[{ texto: 'Uno', accion: () => {} }]} />
            ) : null}
          </Ventana>
        ) : null}
      </AnimatePresence>
    </>
  );
}

describe('overlays in the page', () => {
  it('Escape closes the menu first, then the dialog, and nothing else hears it', async () => {
    const otros = vi.fn();
    window.addEventListener('keydown', otros);
    render(<Pantalla />);
    fireEvent.click(screen.getByText('abrir'));
    fireEvent.click(screen.getByRole('button', { name: 'Opciones' }));
    expect(screen.getByRole('menu')).toBeTruthy();

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(screen.getByRole('dialog')).toBeTruthy();

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(otros).not.toHaveBeenCalled();
    expect(pilaDeCapas).toHaveLength(0);
    window.removeEventListener('keydown', otros);
  });

  it('closing all panels leaves the dialog and light layers open', () => {
    const cerradas: string[] = [];
    const anotar = (n: string) => cerradas.push(n);
    render(
      <>
        <Capa tipo="ventana" nombre="dialogo" alCerrar={anotar} />
        <Capa tipo="panel" nombre="tarjeta" alCerrar={anotar} />
        <Capa tipo={false} nombre="menciones" alCerrar={anotar} />
        <Capa tipo="panel" nombre="menu" alCerrar={anotar} />
      </>,
    );
    expect(pilaDeCapas.map((c) => c.tipo)).toEqual(['ventana', 'panel', 'liviana', 'panel']);
    act(() => cerrarPaneles());
    expect(cerradas).toEqual(['menu', 'tarjeta']);
  });

  it('returns the focus to the opening button, or to the composer when it is gone', async () => {
    render(<Pantalla conMenu={false} />);
    const abrir = screen.getByText('abrir');
    abrir.focus();
    fireEvent.click(abrir);
    await waitFor(() => expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(abrir);

    fireEvent.click(abrir);
    await waitFor(() => expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true));
    fireEvent.click(screen.getByText('quitar'));
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(screen.getByLabelText('escribir'));
  });
});

function Tarjeta({ alCerrar }: { alCerrar: () => void }) {
  const caja = useRef<HTMLDivElement | null>(null);
  const alTeclear = usarPanel(true, alCerrar, caja);
  return (
    <div ref={caja} onKeyDown={alTeclear} tabIndex={-1}>
      <button type="button">primero</button>
      <input aria-label="texto" />
      <button type="button">último</button>
    </div>
  );
}

describe('usarPanel', () => {
  it('focuses the card on opening, keeps Tab inside, and is closed with the other panels', async () => {
    const alCerrar = vi.fn();
    const fuera = vi.fn();
    render(
      <div onKeyDown={fuera}>
        <Tarjeta alCerrar={alCerrar} />
      </div>,
    );
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    expect(document.activeElement).toBe(screen.getByLabelText('texto'));
    screen.getByText('último').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByText('primero'));
    expect(fuera).not.toHaveBeenCalled();
    expect(pilaDeCapas.map((c) => c.tipo)).toEqual(['panel']);
    act(() => cerrarPaneles());
    expect(alCerrar).toHaveBeenCalledTimes(1);
  });
});
