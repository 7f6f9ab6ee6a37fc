import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chequeoAlIniciar, type Actualizacion } from '../components/actualizacion';
import { App } from '../components/App';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const sinActualizacion = { buscar: () => Promise.resolve(null), reiniciar: () => Promise.resolve() };

describe('loading screen', () => {
  it('is what the interface shows first: a status box with a spinner and the loading text', () => {
    localStorage.setItem('vquira_idioma', 'es');
    render(<App actualizador={sinActualizacion} />);
    const box = screen.getByRole('status');
    expect(box.className).toBe('center__caja');
    expect(box.parentElement?.className).toBe('center');
    expect(box.querySelector('.vq-girando')).not.toBeNull();
    expect(box.textContent).toBe('Cargando...');
  });

  it.each([
    ['finds none', () => Promise.resolve(null)],
    ['fails', () => Promise.reject(new Error('sin red'))],
  ])(
    'gives way to the sign-in screen when the update check %s',
    async (_, respuesta) => {
      localStorage.setItem('vquira_idioma', 'es');
      render(<App actualizador={{ ...sinActualizacion, buscar: respuesta }} />);
      await screen.findByRole('button', { name: 'Entrar' }, { timeout: 10_000 });
      expect(screen.queryByText('Cargando...')).toBeNull();
    },
    20_000,
  );
});

describe('start-up update check', () => {
  const nunca = () => new Promise<Actualizacion | null>(() => {});
  const hallada = { version: '2' } as Actualizacion;
  it.each([
    ['an answer', () => Promise.resolve(hallada), hallada],
    ['no update', () => Promise.resolve(null), null],
    ['a failure', () => Promise.reject(new Error('x')), null],
    ['no answer within 5 s', nunca, null],
  ])('gives null or the answer for %s', async (_, buscar, esperado) => {
    vi.useFakeTimers();
    const resultado = chequeoAlIniciar(buscar);
    await vi.advanceTimersByTimeAsync(4999);
    const antes = await Promise.race([resultado, Promise.resolve('pendiente')]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await resultado).toEqual(esperado);
    if (buscar === nunca) expect(antes).toBe('pendiente');
  });
});
