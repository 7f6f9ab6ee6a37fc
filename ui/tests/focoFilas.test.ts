// The message list's single Tab stop: which row the arrows move to, which row holds the stop, and the
// row controls taken out of the Tab order and given back as they were.
// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  filaConParada,
  filaSiguiente,
  ordenarParadas,
  type TeclaFilas,
} from '../components/conversacion/focoFilas';

describe('moving between rows', () => {
  const ids = ['a', 'b', 'c'];
  it.each<[string | null, TeclaFilas, string | null]>([
    ['b', 'ArrowUp', 'a'],
    ['b', 'ArrowDown', 'c'],
    ['a', 'ArrowUp', null],
    ['c', 'ArrowDown', null],
    ['b', 'Home', 'a'],
    ['a', 'End', 'c'],
    // A row no longer drawn, or none yet: the newest drawn.
    ['gone', 'ArrowUp', 'c'],
    [null, 'ArrowDown', 'c'],
  ])('from %s, %s goes to %s', (actual, tecla, esperado) => {
    expect(filaSiguiente(ids, actual, tecla)).toBe(esperado);
  });

  it('nothing drawn: nowhere to go and no stop', () => {
    expect(filaSiguiente([], 'a', 'End')).toBeNull();
    expect(filaConParada([], 'a')).toBeNull();
  });

  it('the chosen row keeps the stop while drawn, else the newest takes it', () => {
    expect(filaConParada(ids, 'a')).toBe('a');
    expect(filaConParada(ids, 'z')).toBe('c');
    expect(filaConParada(ids, null)).toBe('c');
  });
});

describe('the Tab order inside rows', () => {
  const fila = (html: string) => {
    const el = document.createElement('div');
    el.innerHTML = html;
    return el;
  };

  it('only the row with the stop keeps its controls, and they come back as they were', () => {
    const uno = fila(
      '<button id="m1">menu</button><span tabindex="0" id="c1">chip</span><input tabindex="-1" id="o1">',
    );
    const dos = fila('<button id="m2">menu</button><a href="#" id="l2">link</a>');
    ordenarParadas([uno, dos], dos);
    expect([uno.tabIndex, dos.tabIndex]).toEqual([-1, 0]);
    expect(uno.querySelector('#m1')!.getAttribute('tabindex')).toBe('-1');
    expect(uno.querySelector('#c1')!.getAttribute('tabindex')).toBe('-1');
    expect(dos.querySelector('#m2')!.hasAttribute('tabindex')).toBe(false);

    ordenarParadas([uno, dos], uno);
    expect([uno.tabIndex, dos.tabIndex]).toEqual([0, -1]);
    expect(uno.querySelector('#m1')!.hasAttribute('tabindex')).toBe(false);
    expect(uno.querySelector('#c1')!.getAttribute('tabindex')).toBe('0');
    // The interface's own "-1" stays.
    expect(uno.querySelector('#o1')!.getAttribute('tabindex')).toBe('-1');
    expect(dos.querySelector('#l2')!.getAttribute('tabindex')).toBe('-1');
  });
});
