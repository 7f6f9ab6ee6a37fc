// The colour themes in menu order, the contrast rule for text on the primary colour, and the step that
// applies a theme to the document.

export interface Tema {
  id: string;
  oscuro: boolean;
  grupo: 'default' | 'community';
  /** The theme's primary colour; the stylesheet holds the rest. */
  principal: string;
}

export const TEMAS: readonly Tema[] = [
  { id: 'light-default', oscuro: false, grupo: 'default', principal: '#34A953' },
  { id: 'dark-vscode', oscuro: true, grupo: 'default', principal: '#34A953' },
  { id: 'dark-default', oscuro: true, grupo: 'default', principal: '#34A953' },
  { id: 'light-blue', oscuro: false, grupo: 'default', principal: '#3b82f6' },
  { id: 'light-warm', oscuro: false, grupo: 'default', principal: '#f59e0b' },
  { id: 'community-sapri', oscuro: false, grupo: 'community', principal: '#7c3aed' },
  { id: 'community-liga', oscuro: true, grupo: 'community', principal: '#dc2626' },
  { id: 'community-che', oscuro: false, grupo: 'community', principal: '#75AADB' },
];

export const TEMA_PREDETERMINADO = 'light-default';
export const CLAVE_TEMA = 'vquira_tema';
export const CLAVE_TEMA_ESTILO = 'vquira_tema_estilo';

export type SobrePrincipal = 'blanco' | 'tinta';

/** An unknown id counts as light. */
export function esOscuro(id: string): boolean {
  return TEMAS.some((t) => t.id === id && t.oscuro);
}

/** The theme the light/dark switch moves to. */
export function temaOpuesto(id: string): string {
  return esOscuro(id) ? 'light-default' : 'dark-vscode';
}

function lineal(c: number): number {
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** Contrast ratio of white text on a "#rrggbb" colour, or null for any other notation. */
export function contrasteConBlanco(color: string): number | null {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color.trim());
  if (!m) return null;
  const [r, g, b] = [m[1]!, m[2]!, m[3]!].map((h) => lineal(parseInt(h, 16) / 255)) as [
    number,
    number,
    number,
  ];
  const luminancia = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return 1.05 / (luminancia + 0.05);
}

/** The system setting under which text must reach 4.5:1 instead of the palette's 3:1. */
export const MAS_CONTRASTE = '(prefers-contrast: more)';

/**
 * White text when it reaches the contrast asked (3:1, or 4.5:1 when more contrast is wanted) or the
 * colour cannot be read, dark ink otherwise.
 */
export function sobrePrincipal(color: string, minimo = 3): SobrePrincipal {
  const contraste = contrasteConBlanco(color);
  return contraste === null || contraste >= minimo ? 'blanco' : 'tinta';
}

/**
 * Applies a theme to the document: the attribute, the text colour on the primary colour as computed
 * from the stylesheet, and the stored choice. Storage failures are ignored: the theme still shows.
 */
export function aplicarTema(
  id: string,
  doc: Document = document,
  almacen: Storage | null = guardado(),
): void {
  const raiz = doc.documentElement;
  raiz.setAttribute('data-tema', id);
  const vista = doc.defaultView;
  const principal = vista ? vista.getComputedStyle(raiz).getPropertyValue('--color-primary') : '';
  const minimo = vista?.matchMedia?.(MAS_CONTRASTE).matches ? 4.5 : 3;
  raiz.setAttribute('data-sobre-principal', sobrePrincipal(principal, minimo));
  try {
    almacen?.setItem(CLAVE_TEMA, id);
    almacen?.setItem(CLAVE_TEMA_ESTILO, 'si');
  } catch {
    // Private mode or a full store: the choice is simply not remembered.
  }
}

function guardado(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
