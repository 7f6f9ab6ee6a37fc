import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import {
  aplicarTema,
  CLAVE_TEMA,
  CLAVE_TEMA_ESTILO,
  contrasteConBlanco,
  esOscuro,
  sobrePrincipal,
  TEMAS,
  temaOpuesto,
} from '../styles/temas';

const ESTILOS = join(dirname(fileURLToPath(import.meta.url)), '..', 'styles');
const css = (nombre: string) => readFileSync(join(ESTILOS, nombre), 'utf8');

// The colour variables every theme must define.
const VARIABLES = `primary primary-hover primary-light primary-lighter primary-text primary-dark-text
  bg-app bg-surface bg-surface-hover border border-light border-subtle
  text-primary text-secondary text-muted text-placeholder text-inverse on-primary-text
  nav-bg nav-border nav-text nav-text-muted nav-tab-active-bg nav-tab-hover-bg navigation-focus-ring
  success success-dark success-bg success-text success-dark-text
  error error-bg error-border error-text error-dark-text
  warning warning-dark warning-bg warning-border warning-text warning-dark-text
  info info-bg info-text info-dark-text approval-bg approval-border approval-text highlight-bg
  focus-ring scroll-thumb velo`
  .split(/\s+/)
  .map((n) => `--color-${n}`);

// The published columns of each theme: primary, app background, surface, text, navigation, border, ink.
const TABLA: Record<string, string[]> = {
  'light-default': ['#34A953', '#f8fafc', '#ffffff', '#1e293b', '#1e293b', '#e2e8f0', '#181818'],
  'dark-vscode': ['#34A953', '#1e1e1e', '#252526', '#d4d4d4', '#181818', '#3c3c3c', '#181818'],
  'dark-default': ['#34A953', '#0f172a', '#1e293b', '#e2e8f0', '#0b1120', '#334155', '#181818'],
  'light-blue': ['#3b82f6', '#f8fafc', '#ffffff', '#1e293b', '#1e3a5f', '#e2e8f0', '#181818'],
  'light-warm': ['#f59e0b', '#fefce8', '#ffffff', '#1c1917', '#44403c', '#e5e7eb', '#181818'],
  'community-sapri': ['#7c3aed', '#faf5ff', '#ffffff', '#1e1b4b', '#2e1065', '#e9d5ff', '#ffffff'],
  'community-liga': ['#dc2626', '#0a0a0a', '#171717', '#fafafa', '#050505', '#2a2a2a', '#ffffff'],
  'community-che': ['#75AADB', '#f0f7fd', '#ffffff', '#1a365d', '#1a365d', '#bcd4e6', '#181818'],
};
const COLUMNAS = ['primary', 'bg-app', 'bg-surface', 'text-primary', 'nav-bg', 'border', 'on-primary-text'];

function bloqueDe(hoja: string, id: string): Map<string, string> {
  const m = new RegExp(`\\[data-tema='${id}'\\]\\s*\\{([^}]*)\\}`).exec(hoja);
  const declaraciones = new Map<string, string>();
  for (const d of (m?.[1] ?? '').split(';')) {
    const i = d.indexOf(':');
    if (i > 0) declaraciones.set(d.slice(0, i).trim(), d.slice(i + 1).trim());
  }
  return declaraciones;
}

describe('theme stylesheet', () => {
  const hoja = css('temas.css');
  it.each(TEMAS.map((t) => [t.id, t.oscuro] as const))('%s defines every colour variable', (id, oscuro) => {
    const bloque = bloqueDe(hoja, id);
    expect(VARIABLES.filter((v) => !bloque.has(v))).toEqual([]);
    expect(COLUMNAS.map((c) => bloque.get(`--color-${c}`)?.toLowerCase())).toEqual(
      TABLA[id]!.map((c) => c.toLowerCase()),
    );
    expect(bloque.get('color-scheme')).toBe(oscuro ? 'dark' : 'light');
    expect(TEMAS.find((t) => t.id === id)?.principal).toBe(TABLA[id]![0]);
  });

  it('light-default is also the default on the bare root', () => {
    expect(hoja).toMatch(/:root,\s*\[data-tema='light-default'\]\s*\{/);
  });

  it('each theme has its sample colour', () => {
    const tokens = css('tokens.css');
    for (const t of TEMAS) {
      expect(tokens).toContain(`--muestra-tema-${t.id}: ${t.principal.toLowerCase()};`);
    }
  });
});

describe('text on the primary colour', () => {
  it.each([
    ['#34A953', 3.02, 'blanco'],
    ['#7c3aed', 5.7, 'blanco'],
    ['#f59e0b', 2.15, 'tinta'],
    ['#75AADB', 2.5, 'tinta'],
    ['#3b82f6', 3.68, 'blanco'],
    ['#dc2626', 4.83, 'blanco'],
  ])('%s gives about %s: %s', (color, ratio, esperado) => {
    expect(contrasteConBlanco(color)).toBeCloseTo(ratio, 1);
    expect(sobrePrincipal(color)).toBe(esperado);
    // With more contrast asked, white must reach 4.5:1.
    expect(sobrePrincipal(color, 4.5)).toBe(ratio >= 4.5 ? 'blanco' : 'tinta');
  });

  it.each(['rgb(245, 158, 11)', '#fff', '', 'amarillo'])('"%s" is not #rrggbb and chooses white', (color) => {
    expect(sobrePrincipal(color)).toBe('blanco');
  });
});

describe('light and dark', () => {
  it.each([
    ['light-default', false, 'dark-vscode'],
    ['dark-vscode', true, 'light-default'],
    ['dark-default', true, 'light-default'],
    ['community-liga', true, 'light-default'],
    ['community-che', false, 'dark-vscode'],
    ['no-existe', false, 'dark-vscode'],
  ])('%s: dark %s, switch goes to %s', (id, oscuro, opuesto) => {
    expect(esOscuro(id)).toBe(oscuro);
    expect(temaOpuesto(id)).toBe(opuesto);
  });
});

describe('applying a theme', () => {
  afterEach(() => {
    document.head.innerHTML = '';
    localStorage.clear();
  });

  it('sets the attribute, reads the primary colour from the stylesheet and stores the choice', () => {
    const estilo = document.createElement('style');
    estilo.textContent = `:root { --color-primary: #34A953; } [data-tema='light-warm'] { --color-primary: #f59e0b; }`;
    document.head.append(estilo);
    aplicarTema('light-warm');
    const raiz = document.documentElement;
    expect(raiz.getAttribute('data-tema')).toBe('light-warm');
    expect(raiz.getAttribute('data-sobre-principal')).toBe('tinta');
    expect(localStorage.getItem(CLAVE_TEMA)).toBe('light-warm');
    expect(localStorage.getItem(CLAVE_TEMA_ESTILO)).toBe('si');
  });

  it('keeps going when the storage refuses to write', () => {
    const lleno = {
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    } as unknown as Storage;
    expect(() => aplicarTema('dark-vscode', document, lleno)).not.toThrow();
    expect(document.documentElement.getAttribute('data-tema')).toBe('dark-vscode');
  });
});
