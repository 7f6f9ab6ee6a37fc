import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { textoDeFalloAlEntrar } from '../components/App';
import { pantallaVisible, vigilarPantallaDePrueba } from '../components/ganchoPrueba';
import { PantallaEntrada } from '../components/PantallaEntrada';
import { esMac, idiomaAlIniciar, temaAlIniciar } from '../components/preferencias';
import { ErrorPuente } from '../data/errors';
import { traductores, type Idioma } from '../i18n';

afterEach(() => localStorage.clear());

function almacen(valores: Record<string, string>): Storage {
  localStorage.clear();
  for (const [k, v] of Object.entries(valores)) localStorage.setItem(k, v);
  return localStorage;
}

describe('start-up preferences', () => {
  it.each([
    [{}, 'en-US', 'en'],
    [{}, 'es-MX', 'es'],
    [{}, 'es-ES', 'es-ES'],
    [{}, 'pt-BR', 'es'],
    [{ vquira_idioma: 'fr' }, 'en-US', 'fr'],
    [{ vquira_idioma: 'klingon' }, 'it-IT', 'it'],
  ])('language from %o and browser %s → %s', (guardado, navegador, esperado) => {
    expect(idiomaAlIniciar(almacen(guardado), navegador)).toBe(esperado);
  });

  it.each([
    [{ vquira_tema: 'dark-default' }, false, 'dark-vscode'],
    [{ vquira_tema: 'community-che', vquira_tema_estilo: 'si' }, false, 'community-che'],
    [{ vquira_tema: 'community-che' }, false, 'light-default'],
    [{}, true, 'dark-vscode'],
    [{}, false, 'light-default'],
    [{ vquira_tema: 'light-default' }, true, 'light-default'],
    [{ vquira_tema: 'nope', vquira_tema_estilo: 'si' }, false, 'light-default'],
  ])('theme from %o with a dark system %s → %s', (guardado, oscuro, esperado) => {
    expect(temaAlIniciar(almacen(guardado), oscuro)).toBe(esperado);
  });

  it('marks Mac platforms only', () => {
    expect([esMac('MacIntel'), esMac('Linux x86_64'), esMac('macOS')]).toEqual([true, false, true]);
  });
});

describe('sign-in failures', () => {
  const t = traductores('es');
  it.each([
    [new ErrorPuente('credenciales'), 'errorPassword'],
    [new ErrorPuente('sin_perfil'), 'errorAccount'],
    [new ErrorPuente('sin_red'), 'errorOffline'],
    [new ErrorPuente('servidor'), 'errorUnexpected'],
    [new Error('boom'), 'errorUnexpected'],
  ] as const)('%o → %s', (error, clave) => {
    expect(textoDeFalloAlEntrar(t, error)).toBe(t.comun(clave));
  });

  function Arnes({ mensajeInicial }: { mensajeInicial: string }) {
    const [idioma, setIdioma] = useState<Idioma>('es');
    const [correo, setCorreo] = useState('ana@velmo.test');
    const [clave, setClave] = useState('secreta');
    return (
      <PantallaEntrada
        t={traductores(idioma)}
        idioma={idioma}
        alCambiarIdioma={setIdioma}
        correo={correo}
        alCambiarCorreo={setCorreo}
        clave={clave}
        alCambiarClave={setClave}
        mensaje={mensajeInicial}
        alEntrar={() => {}}
      />
    );
  }

  it('keeps the fields and the band text when the language changes, while every label follows', () => {
    const banda = traductores('es').comun('errorPassword');
    const { container } = render(<Arnes mensajeInicial={banda} />);
    fireEvent.change(screen.getByLabelText(traductores('es').comun('language')), { target: { value: 'en' } });
    expect(screen.getByRole('alert').textContent).toBe(banda);
    expect(screen.getByRole('button', { name: traductores('en').comun('signIn') })).toBeTruthy();
    expect((container.querySelector('input[type=email]') as HTMLInputElement).value).toBe('ana@velmo.test');
    expect((container.querySelector('input[type=password]') as HTMLInputElement).value).toBe('secreta');
    expect(container.querySelector('.login')?.getAttribute('data-paridad')).toBe(
      'puente.velmo.conectar|Entrar con tu cuenta de Velmo',
    );
  });
});

describe('self-test hook', () => {
  it('reports the first screen found exactly once, and only when asked for', async () => {
    const raiz = document.createElement('div');
    document.body.append(raiz);
    const avisar = vi.fn(() => Promise.resolve());
    expect(vigilarPantallaDePrueba(raiz, '?otra=1', avisar)).toBeTypeOf('function');
    const parar = vigilarPantallaDePrueba(raiz, '?velmo-quira-prueba=1', avisar);
    expect(avisar).not.toHaveBeenCalled();
    raiz.innerHTML = '<div class="login"><form><input type="email"><input type="password"></form></div>';
    await new Promise((r) => setTimeout(r, 0));
    raiz.innerHTML += '<div class="center update"><button>x</button></div>';
    await new Promise((r) => setTimeout(r, 0));
    expect(avisar).toHaveBeenCalledTimes(1);
    expect(avisar).toHaveBeenCalledWith('entrar');
    parar();
    raiz.remove();
  });

  it.each([
    ['<div class="login"><form><input type="email"></form></div>', null],
    ['<div class="center update"><button>ok</button></div>', 'actualizar'],
    ['<div class="center update"></div>', null],
  ])('%s → %s', (html, esperado) => {
    const raiz = document.createElement('div');
    raiz.innerHTML = html;
    expect(pantallaVisible(raiz)).toBe(esperado);
  });
});
