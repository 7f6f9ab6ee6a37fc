import { describe, expect, it } from 'vitest';
import {
  colorDeSemilla,
  COLORES_AVATAR,
  conAtajo,
  filtrarHilos,
  horaDeLista,
  inicialDe,
  personaDelHilo,
  tituloDeHilo,
} from '../components/lista/hilos';
import { opcionesDeHilo } from '../components/lista/MenuHilo';
import { limpiarAdjuntos } from '../components/lista/textoAdjunto';
import { traductores } from '../i18n';
import { hilo, OTRA, YO } from './lista.fixtures';

describe('inline attachment text', () => {
  it.each([
    ['📎 [plano.pdf](https://files.test/a/plano.pdf)', 'plano.pdf', true],
    ['Mirá 📎 [a.png](blob:x)   y también 📎 [b.png]', 'Mirá a.png y también b.png', true],
    ['📎[sin espacio](u) listo', 'sin espacio listo', true],
    ['📎   quedó el clip solo', 'quedó el clip solo', true],
    ['  📎 [(raro)](a(b) )  ', '(raro) )', true],
    ['sin adjuntos,  con  dobles espacios ', 'sin adjuntos,  con  dobles espacios ', false],
    ['[no es](un adjunto)', '[no es](un adjunto)', false],
  ])('%j reads %j', (entrada, texto, adjunto) => {
    expect(limpiarAdjuntos(entrada)).toEqual({ texto, adjunto });
  });
});

describe('thread list filtering', () => {
  const t = traductores('es');
  const titulos = new Map([['p', 'Carla Ruiz']]);
  const hilos = [
    hilo('p', { context_type: 'personal', name: '', last_message: 'Nos vemos mañana' }),
    hilo('g', { name: 'Equipo Diseño', last_message: 'Subí el PLANO nuevo' }),
    hilo('s', { name: null, last_message: null }),
  ];
  const ids = (busqueda: string, soloNoLeidos = false, noLeidos = new Map<string, number>()) =>
    filtrarHilos(hilos, { busqueda, soloNoLeidos, noLeidos, titulo: (h) => tituloDeHilo(h, titulos, t) }).map(
      (h) => h.id,
    );

  it('searches the display title and the last message, ignoring case, in the loaded order', () => {
    expect(ids('')).toEqual(['p', 'g', 's']);
    expect(ids('carla')).toEqual(['p']);
    expect(ids('plano')).toEqual(['g']); // only the last message matches
    expect(ids('chat')).toEqual(['s']); // the generic title of a nameless thread
    expect(ids('diseño subí')).toEqual(['g']); // title, blank, message
    expect(ids('nadie')).toEqual([]);
  });

  it('keeps only threads with an unread count when the chip is on', () => {
    const cuentas = new Map([
      ['p', 0],
      ['g', 2],
    ]);
    expect(ids('', true, cuentas)).toEqual(['g']);
    expect(ids('', false, cuentas)).toEqual(['p', 'g', 's']);
    expect(ids('carla', true, cuentas)).toEqual([]);
  });

  it('takes the computed title, then the name, then "Chat"', () => {
    expect(hilos.map((h) => tituloDeHilo(h, titulos, t))).toEqual(['Carla Ruiz', 'Equipo Diseño', 'Chat']);
  });

  it('finds the other person only in a well-formed personal key', () => {
    const personal = (context_id: string) => hilo('x', { context_type: 'personal', context_id });
    expect(personaDelHilo(personal(`${YO}-${OTRA}`), YO)).toBe(OTRA);
    expect(personaDelHilo(personal(`${OTRA}-${YO}`), YO)).toBe(OTRA);
    expect(personaDelHilo(personal('ana-carla'), YO)).toBeNull();
    expect(personaDelHilo(hilo('g', { context_id: `${YO}-${OTRA}` }), YO)).toBeNull();
  });
});

describe('list time', () => {
  const ahora = new Date(2026, 11, 16, 15, 30);
  const local = (...p: [number, number, number, number, number]) => new Date(...p).toISOString();
  it.each([
    [null, 'es', ''],
    ['no es una fecha', 'es', ''],
    [local(2026, 11, 16, 9, 5), 'es', '09:05'],
    [local(2026, 11, 16, 0, 0), 'en', '12:00 AM'],
    [local(2026, 11, 15, 23, 59), 'es', 'Ayer'],
    [local(2026, 11, 15, 0, 1), 'en', 'Yesterday'],
    [local(2026, 11, 15, 8, 0), 'fr', 'Hier'],
    [local(2026, 11, 14, 23, 59), 'es', '14/12/26'],
    [local(2026, 2, 5, 10, 0), 'en', '03/05/26'],
    [local(2025, 11, 15, 10, 0), 'es', '15/12/25'],
  ])('%s in %s → %j', (iso, locale, esperado) => {
    expect(horaDeLista(iso, locale, ahora)).toBe(esperado);
  });

  it('yesterday is the calendar day before, across a month end', () => {
    expect(horaDeLista(local(2026, 1, 28, 22, 0), 'es', new Date(2026, 2, 1, 0, 30))).toBe('Ayer');
  });
});

describe('avatar fallback', () => {
  /** The same rule written with exact integers, as a reference for long seeds. */
  const referencia = (semilla: string) => {
    let v = 0n;
    for (let i = 0; i < semilla.length; i++) v = (v * 31n + BigInt(semilla.charCodeAt(i))) % 2n ** 32n;
    return COLORES_AVATAR[Number(v % 5n)];
  };

  it.each([
    ['', 'var(--color-primary)'],
    ['a', 'var(--color-success-dark)'],
    ['ab', 'var(--color-primary)'],
  ])('seed %j → %s', (semilla, color) => {
    expect(colorDeSemilla(semilla)).toBe(color);
  });

  it('wraps long seeds at 32 bits', () => {
    for (const semilla of [YO, OTRA, 'Proyecto Faro con un nombre bastante largo', 'ñandú 😀 漢字']) {
      expect(colorDeSemilla(semilla)).toBe(referencia(semilla));
    }
  });

  it.each([
    ['  ana', 'es', 'A'],
    ['', 'es', 'C'],
    ['   ', 'es', 'C'],
    ['ñandú', 'es', 'Ñ'],
    ['😀 risa', 'es', '😀'],
    ['istanbul', 'tr', 'İ'],
  ])('initial of %j in %s is %j', (nombre, locale, inicial) => {
    expect(inicialDe(nombre, locale)).toBe(inicial);
  });
});

describe('thread menu and shortcut hints', () => {
  it.each([
    [hilo('t', { context_type: 'task', active: false }), ['noLeido']],
    [hilo('p', { context_type: 'personal' }), ['noLeido', 'archive']],
    [hilo('g', { active: null }), ['noLeido', 'archive']],
    [hilo('f', { project_id: 'f1' }), ['noLeido', 'delete_project']],
    [hilo('a', { active: false, project_id: 'f1' }), ['noLeido', 'reabrir']],
  ])('options of %o', (h, opciones) => {
    expect(opcionesDeHilo(h)).toEqual(opciones);
  });

  it('writes the command key on Mac platforms and Ctrl+ elsewhere', () => {
    expect(conAtajo('Nuevo chat', 'N', 'MacIntel')).toBe('Nuevo chat · ⌘N');
    expect(conAtajo('New chat', 'N', 'Linux x86_64')).toBe('New chat · Ctrl+N');
  });
});
