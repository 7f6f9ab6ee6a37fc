import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(cleanup);
import { Ajustes } from '../components/principal/Ajustes';
import { atajoDe } from '../components/principal/atajos';
import { textoDiagnostico } from '../components/principal/diagnostico';
import type { SessionProfile } from '../data/types';
import { traductores } from '../i18n';

describe('keyboard shortcuts', () => {
  const tecla = (key: string, extra: Partial<KeyboardEvent> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    defaultPrevented: false,
    isComposing: false,
    ...extra,
  });
  const libre = { ventana: false, bloqueante: false };
  const input = document.createElement('input');
  const editable = document.createElement('div');
  editable.contentEditable = 'true';
  Object.defineProperty(editable, 'isContentEditable', { value: true });
  const fila = document.createElement('div');

  it.each([
    ['Ctrl-N', tecla('n', { ctrlKey: true }), fila, libre, 'nuevo'],
    ['Cmd-F', tecla('f', { metaKey: true }), input, libre, 'buscar'],
    [
      'Ctrl-N with a panel open',
      tecla('N', { ctrlKey: true }),
      fila,
      { ventana: false, bloqueante: true },
      'nuevo',
    ],
    [
      'Ctrl-N with a dialog open',
      tecla('n', { ctrlKey: true }),
      fila,
      { ventana: true, bloqueante: true },
      null,
    ],
    ['Ctrl-Shift-N', tecla('n', { ctrlKey: true, shiftKey: true }), fila, libre, null],
    ['Ctrl-Alt-F', tecla('f', { ctrlKey: true, altKey: true }), fila, libre, null],
    ['Ctrl-N while composing', tecla('n', { ctrlKey: true, isComposing: true }), fila, libre, null],
    ['Ctrl-N already handled', tecla('n', { ctrlKey: true, defaultPrevented: true }), fila, libre, null],
    ['"/" on a message row', tecla('/'), fila, libre, 'lista'],
    ['"/" in an input', tecla('/'), input, libre, null],
    ['"/" in editable content', tecla('/'), editable, libre, null],
    ['"/" with a menu open', tecla('/'), fila, { ventana: false, bloqueante: true }, null],
    ['"n" alone', tecla('n'), fila, libre, null],
  ] as const)('%s', (_caso, evento, origen, capas, esperado) => {
    expect(atajoDe(evento, origen, capas)).toBe(esperado);
  });
});

describe('settings', () => {
  it('copies a diagnosis with no personal data, keys in order', () => {
    expect(textoDiagnostico('Mozilla/5.0 (Macintosh)', 'es', 'light-default')).toBe(
      '{"app":"velmo-quira","version":"0.1.9","build":"0411261046","platform":"mac","language":"es","theme":"light-default"}',
    );
    expect(JSON.parse(textoDiagnostico('Mozilla/5.0 (Windows NT 10.0)', 'fr', 'dark-vscode')).platform).toBe(
      'windows',
    );
  });

  const perfil: SessionProfile = {
    authId: 'a',
    userId: 'u',
    email: 'ana@example.com',
    displayName: 'Ana',
    institutionId: 'i1',
    institutionName: 'Uno',
    role: 'admin',
    institutions: [
      { institution_id: 'i1', institution_name: 'Uno', role: 'admin', is_primary: true },
      { institution_id: 'i2', institution_name: 'Dos', role: 'member', is_primary: false },
    ],
  };

  function Arnes({ inicial, alSalir = () => {} }: { inicial: string; alSalir?: () => void }) {
    const [tema, setTema] = useState(inicial);
    return (
      <>
        <output data-testid="tema">{tema}</output>
        <Ajustes
          t={traductores('es')}
          idioma="es"
          tema={tema}
          perfil={perfil}
          avatar={null}
          avisosActivos={false}
          alCerrar={() => {}}
          alSalir={alSalir}
          alCambiarEmpresa={() => {}}
          alCambiarIdioma={() => {}}
          alCambiarTema={setTema}
          alPermitirAvisos={() => {}}
          avisar={() => {}}
        />
      </>
    );
  }

  it('keeps a dark community theme when dark is pressed, and the arrows switch to the other kind', () => {
    render(<Arnes inicial="community-liga" />);
    const oscuro = document.querySelector<HTMLButtonElement>('[data-tema="dark-vscode"]')!;
    const claro = document.querySelector<HTMLButtonElement>('[data-tema="light-default"]')!;
    const tema = screen.getByTestId('tema');
    expect(oscuro.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(oscuro);
    expect(tema.textContent).toBe('community-liga');
    fireEvent.keyDown(oscuro, { key: 'ArrowRight' });
    expect(tema.textContent).toBe('light-default');
    expect(document.activeElement).toBe(claro);
    expect([claro.tabIndex, oscuro.tabIndex]).toEqual([0, -1]);
  });

  it('signs out at the first press', () => {
    const alSalir = vi.fn();
    render(<Arnes inicial="light-default" alSalir={alSalir} />);
    fireEvent.click(screen.getByRole('button', { name: traductores('es').comun('signOut') }));
    expect(alSalir).toHaveBeenCalledTimes(1);
  });
});
