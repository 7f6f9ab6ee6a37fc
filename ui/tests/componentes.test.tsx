import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Desplegable } from '../components/Desplegable';
import { Icono } from '../components/Iconos';
import { Ventana } from '../components/Ventana';
import { pantallaDePrueba } from './foco.disposicion';

pantallaDePrueba();
afterEach(() => cleanup());

const siguienteMarco = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));

describe('Ventana', () => {
  it('is a labelled modal dialog with its width, extra classes and attributes', () => {
    render(
      <Ventana
        titulo="Ajustes"
        subtitulo="Tu cuenta"
        etiquetaCerrar="Cancelar"
        alCerrar={() => {}}
        ancho="grande"
        className="ajustes settings"
        data-paridad="canales.ajustes|Ajustes"
        pie={<button type="button">Guardar</button>}
      >
        <p>cuerpo</p>
      </Ventana>,
    );
    const dialogo = screen.getByRole('dialog', { name: 'Ajustes' });
    expect(dialogo.getAttribute('aria-modal')).toBe('true');
    expect(dialogo.className).toBe('vq-ventana vq-ventana--grande ajustes settings');
    expect(dialogo.getAttribute('data-paridad')).toBe('canales.ajustes|Ajustes');
    expect(dialogo.parentElement?.className).toBe('vq-velo');
    expect(screen.getByRole('heading', { level: 2 }).className).toBe('vq-ventana__titulo');
    expect(dialogo.querySelector('.vq-ventana__subtitulo')?.textContent).toBe('Tu cuenta');
    expect(dialogo.querySelector('.vq-ventana__cuerpo')?.textContent).toBe('cuerpo');
    expect(dialogo.querySelector('.vq-ventana__pie')?.textContent).toBe('Guardar');
    const cerrar = screen.getByRole('button', { name: 'Cancelar' });
    expect(cerrar.className).toBe('vq-boton-icono vq-ventana__cerrar');
    expect(cerrar.title).toBe('Cancelar');
  });

  it('a confirmation without body or close button renders neither; arriba marks the backdrop', () => {
    render(
      <Ventana
        titulo="¿Borrar?"
        etiquetaCerrar="Cancelar"
        alCerrar={() => {}}
        sinCruz
        arriba
        rol="alertdialog"
      >
        {false}
      </Ventana>,
    );
    const dialogo = screen.getByRole('alertdialog');
    expect(dialogo.querySelector('.vq-ventana__cuerpo')).toBeNull();
    expect(dialogo.querySelector('.vq-ventana__cerrar')).toBeNull();
    expect(dialogo.parentElement?.className).toBe('vq-velo vq-velo--arriba');
  });

  it('as a form, submitting calls alEnviar without leaving the page', () => {
    const alEnviar = vi.fn();
    render(
      <Ventana titulo="Nota" etiquetaCerrar="Cancelar" alCerrar={() => {}} alEnviar={alEnviar}>
        <button type="submit">Guardar</button>
      </Ventana>,
    );
    const dialogo = screen.getByRole('dialog');
    expect(dialogo.tagName).toBe('FORM');
    fireEvent.click(screen.getByText('Guardar'));
    expect(alEnviar).toHaveBeenCalledTimes(1);
    expect((alEnviar.mock.calls[0]![0] as Event).defaultPrevented).toBe(true);
  });

  it.each([
    ['Escape', (d: HTMLElement) => fireEvent.keyDown(d, { key: 'Escape' })],
    ['a press on the backdrop', (d: HTMLElement) => fireEvent.mouseDown(d.parentElement!)],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }))],
  ])('%s closes an open dialog but not a locked one', (_caso, accion) => {
    const alCerrar = vi.fn();
    const { rerender } = render(
      <Ventana titulo="T" etiquetaCerrar="Cancelar" alCerrar={alCerrar} bloqueada />,
    );
    accion(screen.getByRole('dialog'));
    expect(alCerrar).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Cancelar' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<Ventana titulo="T" etiquetaCerrar="Cancelar" alCerrar={alCerrar} />);
    accion(screen.getByRole('dialog'));
    expect(alCerrar).toHaveBeenCalledTimes(1);
  });

  it('a press inside the dialog does not close it', () => {
    const alCerrar = vi.fn();
    render(
      <Ventana titulo="T" etiquetaCerrar="Cancelar" alCerrar={alCerrar}>
        <p>dentro</p>
      </Ventana>,
    );
    fireEvent.mouseDown(screen.getByText('dentro'));
    expect(alCerrar).not.toHaveBeenCalled();
  });

  it('focuses its first field on opening and again when claveFoco changes', async () => {
    function Pasos() {
      const [paso, setPaso] = useState(1);
      return (
        <Ventana titulo="Pasos" etiquetaCerrar="Cancelar" alCerrar={() => {}} claveFoco={paso}>
          {paso === 1 ? <input aria-label="uno" /> : <input aria-label="dos" />}
          <button type="button" onClick={() => setPaso(2)}>
            seguir
          </button>
        </Ventana>
      );
    }
    render(<Pasos />);
    await siguienteMarco();
    expect(document.activeElement).toBe(screen.getByLabelText('uno'));
    // The button keeps the focus inside, so move it out as a swapped body would.
    fireEvent.click(screen.getByText('seguir'));
    (document.activeElement as HTMLElement).blur();
    await siguienteMarco();
    expect(document.activeElement).toBe(screen.getByLabelText('dos'));
  });
});

describe('Desplegable', () => {
  it.each([
    [false, 'vq-desplegable vq-desplegable--media', '14'],
    [true, 'vq-desplegable vq-desplegable--chica vq-desplegable--media', '12'],
  ])('small %s: wrapper "%s", chevron %s px', (chica, clases, tam) => {
    const cambio = vi.fn();
    render(
      <Desplegable
        aria-label="Idioma"
        chica={chica}
        className="vq-desplegable--media"
        value="es"
        onChange={cambio}
      >
        <option value="es">Español</option>
        <option value="fr">Français</option>
      </Desplegable>,
    );
    const select = screen.getByLabelText('Idioma');
    expect(select.parentElement?.className).toBe(clases);
    const flecha = select.parentElement!.querySelector('svg')!;
    expect(flecha.getAttribute('class')).toBe('vq-desplegable__flecha');
    expect(flecha.getAttribute('width')).toBe(tam);
    fireEvent.change(select, { target: { value: 'fr' } });
    expect(cambio).toHaveBeenCalledTimes(1);
  });
});

describe('Icono', () => {
  it.each([
    ['chats', undefined, undefined, '18', '1.6', 'none'],
    ['cerrar', undefined, undefined, '16', '1.7', 'none'],
    ['actualizar', undefined, undefined, '20', '1.7', 'none'],
    ['buscar', 22, 2, '22', '2', 'none'],
    ['reproducir', undefined, undefined, '14', null, 'currentColor'],
    ['detener', undefined, undefined, '12', null, 'currentColor'],
  ] as const)(
    '%s (size %s, stroke %s) is %s px, stroke %s, fill %s',
    (nombre, tam, trazo, ancho, grosor, relleno) => {
      const { container } = render(<Icono nombre={nombre} tam={tam} trazo={trazo} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('width')).toBe(ancho);
      expect(svg.getAttribute('stroke-width')).toBe(grosor);
      expect(svg.getAttribute('fill')).toBe(relleno);
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('focusable')).toBe('false');
    },
  );

  it('the WhatsApp glyph uses its own 16-unit drawing', () => {
    const { container } = render(<Icono nombre="whatsapp" />);
    expect(container.querySelector('svg')?.getAttribute('viewBox')).toBe('0 0 16 16');
  });
});
