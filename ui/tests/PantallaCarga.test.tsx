import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chequeoAlIniciar, type ActualizacionDisponible } from '../components/actualizacion';
import { App } from '../components/App';

// The start-up check as the shell imports it; each test says what it answers.
const chequeo = vi.hoisted(() => ({
  respuesta: (): Promise<{ version: string } | null> => Promise.resolve(null),
}));
vi.mock('../components/actualizacion', async (original) => ({
  ...(await original<typeof import('../components/actualizacion')>()),
  buscarActualizacionAlIniciar: () => chequeo.respuesta(),
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  chequeo.respuesta = () => Promise.resolve(null);
});

describe('loading screen', () => {
  it('is what the interface shows first: a status box with a spinner and the loading text', () => {
    localStorage.setItem('vquira_idioma', 'es');
    render(<App />);
    const box = screen.getByRole('status');
    expect(box.className).toBe('center__caja');
    expect(box.parentElement?.className).toBe('center');
    expect(box.querySelector('.vq-girando')).not.toBeNull();
    expect(box.textContent).toBe('Cargando...');
  });

  it.each([
    ['finds an update', () => Promise.resolve({ version: '9.9.9' })],
    ['fails', () => Promise.reject(new Error('sin red'))],
  ])(
    'gives way to the sign-in screen when the update check %s',
    async (_, respuesta) => {
      localStorage.setItem('vquira_idioma', 'es');
      chequeo.respuesta = respuesta;
      render(<App />);
      await screen.findByRole('button', { name: 'Entrar' }, { timeout: 10_000 });
      expect(screen.queryByText('Cargando...')).toBeNull();
    },
    20_000,
  );
});

describe('start-up update check', () => {
  const nunca = () => new Promise<ActualizacionDisponible | null>(() => {});
  it.each([
    ['an answer', () => Promise.resolve({ version: '2' }), { version: '2' }],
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
