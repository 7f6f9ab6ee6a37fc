import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { atraparTab, enfocarInicial, navegarConFlechas, restaurarFoco } from '../components/capas/foco';
import { simularDisposicion } from './foco.disposicion';

let restaurar: () => void;
beforeAll(() => {
  restaurar = simularDisposicion();
});
afterAll(() => restaurar());
beforeEach(() => {
  document.body.innerHTML = '';
});

function montar(html: string): HTMLElement {
  const caja = document.createElement('div');
  caja.id = 'caja';
  caja.tabIndex = -1;
  caja.innerHTML = html;
  document.body.append(caja);
  return caja;
}

function tecla(key: string, shiftKey = false): KeyboardEvent {
  return new KeyboardEvent('keydown', { key, shiftKey, cancelable: true });
}

describe('enfocarInicial', () => {
  it.each([
    [
      'data-autofocus wins',
      '<button id="b">b</button><input id="t"><button id="x" data-autofocus>x</button>',
      'x',
    ],
    [
      'a hidden data-autofocus is skipped',
      '<button id="x" data-autofocus style="display:none">x</button><input id="t">',
      't',
    ],
    [
      'first text field, not check boxes, dates or hidden inputs',
      '<input type="checkbox"><input type="date"><input type="hidden"><button data-principal>p</button><textarea id="t"></textarea>',
      't',
    ],
    [
      'a select counts as a field',
      '<button data-principal>p</button><select id="s"><option>1</option></select>',
      's',
    ],
    [
      'disabled fields lead to the main action',
      '<button>a</button><input disabled><button id="p" data-principal>p</button>',
      'p',
    ],
    [
      'a disabled main action leads to the first focusable',
      '<a id="l" href="#">l</a><button data-principal disabled>p</button>',
      'l',
    ],
    ['nothing focusable: the container', '<p>texto</p><button disabled>no</button>', 'caja'],
  ])('%s', (_caso, html, esperado) => {
    const caja = montar(html);
    enfocarInicial(caja);
    expect(document.activeElement?.id).toBe(esperado);
  });
});

describe('atraparTab', () => {
  const html = '<button id="a">a</button><button id="b">b</button><button id="c">c</button>';
  it.each([
    ['Tab on the last goes to the first', 'c', false, 'a', true],
    ['Shift+Tab on the first goes to the last', 'a', true, 'c', true],
    ['Tab from outside goes to the first', 'fuera', false, 'a', true],
    ['Shift+Tab from outside goes to the last', 'fuera', true, 'c', true],
    ['Tab in the middle acts normally', 'b', false, 'b', false],
    ['Shift+Tab in the middle acts normally', 'b', true, 'b', false],
  ])('%s', (_caso, desde, shift, esperado, prevenido) => {
    const caja = montar(html);
    const fuera = document.createElement('button');
    fuera.id = 'fuera';
    document.body.prepend(fuera);
    document.getElementById(desde)!.focus();
    const e = tecla('Tab', shift);
    atraparTab(e, caja);
    expect(document.activeElement?.id).toBe(esperado);
    expect(e.defaultPrevented).toBe(prevenido);
  });

  it('swallows Tab when nothing inside can take the focus, and ignores other keys', () => {
    const vacia = montar('<button disabled>x</button><span>y</span>');
    const e = tecla('Tab');
    atraparTab(e, vacia);
    expect(e.defaultPrevented).toBe(true);
    const otra = tecla('Enter');
    atraparTab(otra, vacia);
    expect(otra.defaultPrevented).toBe(false);
  });
});

describe('restaurarFoco', () => {
  // The search field comes first in the page but the composer ("1") has the lower number.
  const pagina =
    '<input id="buscar" data-foco-base="2"><textarea id="escribir" data-foco-base="1"></textarea><button id="abrir">abrir</button>';

  it.each<[string, (doc: Document) => HTMLElement | null, string, boolean]>([
    ['the element itself when still usable', (d) => d.getElementById('abrir'), 'abrir', true],
    [
      'a removed element falls back to the lowest data-foco-base',
      (d) => {
        const b = d.getElementById('abrir')!;
        b.remove();
        return b;
      },
      'escribir',
      true,
    ],
    [
      'a disabled element falls back',
      (d) => {
        const b = d.getElementById('abrir') as HTMLButtonElement;
        b.disabled = true;
        return b;
      },
      'escribir',
      true,
    ],
    ['the body falls back', (d) => d.body, 'escribir', true],
    [
      'a hidden lowest base is skipped',
      (d) => {
        d.getElementById('escribir')!.style.display = 'none';
        return null;
      },
      'buscar',
      true,
    ],
    [
      'no element and no base: nothing happens',
      (d) => {
        d.querySelectorAll('[data-foco-base]').forEach((b) => b.remove());
        return null;
      },
      '',
      false,
    ],
  ])('%s', (_caso, preparar, esperado, respuesta) => {
    document.body.innerHTML = pagina;
    const el = preparar(document);
    expect(restaurarFoco(el)).toBe(respuesta);
    expect(document.activeElement === document.body ? '' : document.activeElement?.id).toBe(esperado);
  });
});

describe('navegarConFlechas', () => {
  it.each<[string, string | null, string, boolean, string | null, boolean]>([
    ['down from none goes to the first', null, 'ArrowDown', false, 'a', true],
    ['down moves to the next', 'a', 'ArrowDown', false, 'b', true],
    ['down on the last stays there', 'c', 'ArrowDown', false, 'c', true],
    ['up from none goes to the last', null, 'ArrowUp', false, 'c', true],
    ['up on the first stays there', 'a', 'ArrowUp', false, 'a', true],
    ['Home goes to the first', 'c', 'Home', false, 'a', true],
    ['End goes to the last', 'a', 'End', true, 'c', true],
    ['horizontal uses right', 'a', 'ArrowRight', true, 'b', true],
    ['horizontal uses left', 'b', 'ArrowLeft', true, 'a', true],
    ['vertical ignores right', 'a', 'ArrowRight', false, 'a', false],
    ['horizontal ignores down', 'a', 'ArrowDown', true, 'a', false],
    ['other keys are ignored', 'a', 'Enter', false, 'a', false],
  ])('%s', (_caso, desde, key, horizontal, esperado, manejado) => {
    const caja = montar('<button id="a">a</button><button id="b">b</button><button id="c">c</button>');
    if (desde) document.getElementById(desde)!.focus();
    const e = tecla(key);
    expect(navegarConFlechas(e, Array.from(caja.querySelectorAll('button')), horizontal)).toBe(manejado);
    expect(e.defaultPrevented).toBe(manejado);
    if (esperado) expect(document.activeElement?.id).toBe(esperado);
  });

  it('does nothing with an empty list', () => {
    const e = tecla('ArrowDown');
    expect(navegarConFlechas(e, [])).toBe(false);
    expect(e.defaultPrevented).toBe(false);
  });
});
