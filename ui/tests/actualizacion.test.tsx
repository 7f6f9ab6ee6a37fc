import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  direccionInstalador,
  INTERVALO_SONDEO_MS,
  oyenteDeProgreso,
  type Actualizacion,
} from '../components/actualizacion';
import { App } from '../components/App';
import { pantallaVisible } from '../components/ganchoPrueba';
import { buscarActualizacion } from '../device/actualizador';
import type { EventoDescarga } from '../device/actualizador';
import { traductores } from '../i18n';

const t = traductores('es');

// Lets the start-up check settle and the effects it causes schedule their timers.
async function arrancar() {
  await act(() => vi.advanceTimersByTimeAsync(0));
  await act(() => vi.advanceTimersByTimeAsync(0));
}

describe('progress percent', () => {
  it.each<[string, EventoDescarga[], number[]]>([
    [
      'with a total',
      [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Progress', data: { chunkLength: 101 } },
        { event: 'Progress', data: { chunkLength: 49 } },
        { event: 'Finished' },
      ],
      [0, 25, 76, 100, 100],
    ],
    [
      'without a total it stays 0',
      [
        { event: 'Started', data: { contentLength: null } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Finished' },
      ],
      [0, 0, 0],
    ],
    [
      'an absent total too',
      [
        { event: 'Started', data: {} },
        { event: 'Progress', data: { chunkLength: 5 } },
      ],
      [0, 0],
    ],
  ])('%s', (_, eventos, esperado) => {
    const vistos: number[] = [];
    const oyente = oyenteDeProgreso((p) => vistos.push(p));
    eventos.forEach(oyente);
    expect(vistos).toEqual(esperado);
  });
});

describe('installer address', () => {
  it.each([
    [
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64)',
      'https://w.test/downloads/apps/win/velmo_quira/Velmo_Quira_latest_x64-setup.exe',
    ],
    [
      'Mozilla/5.0 (X11; Linux x86_64) WINDOWS?',
      'https://w.test/downloads/apps/win/velmo_quira/Velmo_Quira_latest_x64-setup.exe',
    ],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X)',
      'https://w.test/downloads/apps/mac/velmo_quira/Velmo_Quira_latest_universal.dmg',
    ],
    [
      'Mozilla/5.0 (X11; Linux x86_64)',
      'https://w.test/downloads/apps/mac/velmo_quira/Velmo_Quira_latest_universal.dmg',
    ],
  ])('%s', (agente, esperado) => {
    expect(direccionInstalador(agente, 'https://w.test')).toBe(esperado);
  });
});

it('outside the host the check answers none without asking anyone', async () => {
  expect(await buscarActualizacion(5000)).toBeNull();
});

// An update handle whose operations the test controls and counts.
function actualizacionFalsa(version: string, instalacion: () => Promise<void>) {
  const u = {
    version,
    intentos: 0,
    bajadas: 0,
    instalaciones: 0,
    descargarEInstalar: vi.fn(async (alEvento?: (e: EventoDescarga) => void) => {
      u.intentos++;
      alEvento?.({ event: 'Started', data: { contentLength: 100 } });
      alEvento?.({ event: 'Progress', data: { chunkLength: 40 } });
      await instalacion();
    }),
    descargar: vi.fn(async () => {
      u.bajadas++;
    }),
    instalar: vi.fn(async () => {
      u.instalaciones++;
      await instalacion();
    }),
    liberada: false,
    liberar: vi.fn(() => {
      u.liberada = true;
    }),
  };
  return u satisfies Actualizacion;
}

describe('update gate', () => {
  beforeEach(() => {
    localStorage.setItem('vquira_idioma', 'es');
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    localStorage.clear();
  });

  it('tries three times, 3 s apart, then offers the installer; retry starts again at once', async () => {
    const u = actualizacionFalsa('0.2.0', () => Promise.reject(new Error('firma')));
    const reiniciar = vi.fn(() => Promise.resolve());
    const abrir = vi.fn(() => Promise.resolve());
    render(<App actualizador={{ buscar: () => Promise.resolve(u), reiniciar }} abrir={abrir} />);
    await arrancar();
    expect(u.intentos).toBe(1);
    expect(screen.getByRole('dialog', { name: t.plano('updating') })).toBeTruthy();
    expect(screen.getByText('0.2.0')).toBeTruthy();
    expect(screen.getByText(t.plano('updateRetrying'))).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(pantallaVisible(document.body)).toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(u.intentos).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(u.intentos).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(u.intentos).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(u.intentos).toBe(3);
    expect(screen.getByRole('heading', { name: t.comun('update') })).toBeTruthy();
    expect(screen.getByText(t.plano('updateThreeFailures'))).toBeTruthy();
    const reintentar = screen.getByRole('button', { name: t.plano('updateRetry') });
    expect(document.activeElement).toBe(reintentar);
    expect(pantallaVisible(document.body)).toBe('actualizar');

    fireEvent.click(screen.getByRole('button', { name: t.plano('downloadInstaller') }));
    expect(abrir).toHaveBeenCalledWith(expect.stringMatching(/\/downloads\/apps\/(mac|win)\/velmo_quira\//));
    fireEvent.click(reintentar);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(u.intentos).toBe(4);
    expect(reiniciar).not.toHaveBeenCalled();
  });

  it('shows the failure to open the installer in the band', async () => {
    const u = actualizacionFalsa('0.2.0', () => Promise.reject(new Error('x')));
    const abrir = vi.fn(() => Promise.reject(new Error('enlace_no_permitido')));
    render(<App actualizador={{ buscar: () => Promise.resolve(u), reiniciar: vi.fn() }} abrir={abrir} />);
    await arrancar();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    fireEvent.click(screen.getByRole('button', { name: t.plano('downloadInstaller') }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('alert').textContent).toContain(t.comun('errorUnexpected'));
    fireEvent.click(screen.getByRole('button', { name: t.plano('updateRetry') }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the percent and restarts after a successful install', async () => {
    let terminar = () => {};
    const u = actualizacionFalsa('0.2.0', () => new Promise<void>((r) => (terminar = r)));
    const reiniciar = vi.fn(() => Promise.resolve());
    render(<App actualizador={{ buscar: () => Promise.resolve(u), reiniciar }} />);
    await arrancar();
    expect(screen.getByText(`${t.plano('updateAuto')} 40%`)).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('40');
    await act(async () => terminar());
    expect(reiniciar).toHaveBeenCalledTimes(1);
  });
});

describe('background poll and the ready toast', () => {
  beforeEach(() => {
    localStorage.setItem('vquira_idioma', 'es');
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    localStorage.clear();
  });

  it('downloads a newer version, shows the toast, and shows it again for a newer one after "later"', async () => {
    let siguiente: Actualizacion | null = null;
    const buscar = vi.fn(() => Promise.resolve(siguiente));
    render(<App actualizador={{ buscar, reiniciar: vi.fn() }} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(buscar).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(t.plano('updateReady'))).toBeNull();

    const a = actualizacionFalsa('0.2.0', () => Promise.resolve());
    siguiente = a;
    await act(() => vi.advanceTimersByTimeAsync(INTERVALO_SONDEO_MS));
    expect(a.bajadas).toBe(1);
    expect(a.instalaciones).toBe(0);
    expect(screen.getByRole('status').textContent).toContain(t.plano('updateReady'));
    fireEvent.click(screen.getByRole('button', { name: t.plano('later') }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByText(t.plano('updateReady'))).toBeNull();

    // The same version again: not downloaded again, no toast.
    siguiente = actualizacionFalsa('0.2.0', () => Promise.resolve());
    await act(() => vi.advanceTimersByTimeAsync(INTERVALO_SONDEO_MS));
    expect((siguiente as ReturnType<typeof actualizacionFalsa>).bajadas).toBe(0);
    expect((siguiente as ReturnType<typeof actualizacionFalsa>).liberada).toBe(true);
    expect(a.liberada).toBe(false);
    expect(screen.queryByText(t.plano('updateReady'))).toBeNull();

    const b = actualizacionFalsa('0.3.0', () => Promise.reject(new Error('instalar')));
    siguiente = b;
    await act(() => vi.advanceTimersByTimeAsync(INTERVALO_SONDEO_MS));
    expect(screen.getByText(t.plano('updateReady'))).toBeTruthy();
    expect(a.liberada).toBe(true);

    // Restart now with a failing install: the error toast, and the ready toast stays.
    fireEvent.click(screen.getByRole('button', { name: t.plano('updateRestartNow') }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(b.instalaciones).toBe(1);
    expect(screen.getByText(t.comun('errorUpdate'))).toBeTruthy();
    expect(screen.getByText(t.plano('updateReady'))).toBeTruthy();
  });

  it('polls nothing when the start found an update', async () => {
    const u = actualizacionFalsa('0.2.0', () => new Promise<void>(() => {}));
    const buscar = vi.fn(() => Promise.resolve(u));
    render(<App actualizador={{ buscar, reiniciar: vi.fn() }} />);
    await act(() => vi.advanceTimersByTimeAsync(INTERVALO_SONDEO_MS * 2));
    expect(buscar).toHaveBeenCalledTimes(1);
    expect(u.bajadas).toBe(0);
  });
});
