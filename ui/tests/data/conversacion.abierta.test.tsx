// The main screen as the application mounts it, signed in against the running local backend: opening a
// conversation shows its pins, and typing in the composer does not redraw the message rows.
import { cleanup, configure, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Borradores } from '../../components/conversacion/borradores';
import type { Pantalla } from '../../components/principal/PantallaPrincipal';
import { traductores } from '../../i18n';
import { pantallaDePrueba } from '../foco.disposicion';
import { EMAIL, THREAD, signedInAs } from './fixtures';
import { usarSocketDeNode } from './socketNodo';

// Every message row works out its displayed text when it renders: counting the calls counts row renders.
const dibujos = vi.hoisted(() => ({ n: 0 }));
vi.mock('../../components/conversacion/textoMensaje', async (original) => {
  const real = await original<typeof import('../../components/conversacion/textoMensaje')>();
  return {
    ...real,
    textoMostrado: (...args: Parameters<typeof real.textoMostrado>) => {
      dibujos.n++;
      return real.textoMostrado(...args);
    },
  };
});

const t = traductores('es');
// The main screen follows the conversation live.
usarSocketDeNode();
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe('the open conversation on the main screen', () => {
  it('shows the pinned messages and keeps its rows as they are while the user types', async () => {
    const capa = await signedInAs(EMAIL.ana);
    const { PantallaPrincipal } = await import('../../components/principal/PantallaPrincipal');
    const borradores = new Borradores();
    function Principal() {
      const [pantalla, setPantalla] = useState<Pantalla>('chats');
      return (
        <PantallaPrincipal
          t={t}
          idioma="es"
          tema="claro"
          perfil={capa.profile}
          perfilActual={() => capa.profile}
          borradores={borradores}
          pantalla={pantalla}
          setPantalla={setPantalla}
          avisar={() => {}}
          barra={null}
          avisosActivos={false}
          alSalir={() => {}}
          alCambiarEmpresa={() => {}}
          alCambiarIdioma={() => {}}
          alCambiarTema={() => {}}
          alPermitirAvisos={() => {}}
        />
      );
    }
    render(<Principal />);
    // "Equipo Diseño" has two pins in the seed.
    const entrada = await screen.findByText('Equipo Diseño', { selector: '.thread-name' });
    fireEvent.click(entrada.closest('button')!);
    await vi.waitFor(() => expect(document.querySelectorAll('.pinned .pinned__mensaje')).toHaveLength(2));
    await vi.waitFor(() =>
      expect(document.querySelectorAll('.conversation .bubble').length).toBeGreaterThan(2),
    );
    expect(document.querySelector(`[data-hilo="${THREAD(3)}"]`)?.getAttribute('aria-current')).toBe('true');
    expect(document.querySelectorAll('.bubble .fijado').length).toBeGreaterThan(0);

    const antes = dibujos.n;
    const compositor = document.querySelector<HTMLTextAreaElement>('.conversation textarea')!;
    fireEvent.change(compositor, { target: { value: 'h' } });
    fireEvent.change(compositor, { target: { value: 'ho' } });
    expect(compositor.value).toBe('ho');
    expect(dibujos.n - antes).toBe(0);
  });
});
