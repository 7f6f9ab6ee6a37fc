/** The language and theme the interface starts with, from what was stored and what the system says. */
import { CLAVE_IDIOMA, idiomaInicial, type Idioma } from '../i18n';
import { CLAVE_TEMA, CLAVE_TEMA_ESTILO, TEMAS } from '../styles/temas';

function leer(almacen: Storage | null, clave: string): string | null {
  try {
    return almacen?.getItem(clave) ?? null;
  } catch {
    return null;
  }
}

export function almacenLocal(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function idiomaAlIniciar(almacen: Storage | null, navegador: string | null | undefined): Idioma {
  return idiomaInicial(leer(almacen, CLAVE_IDIOMA), navegador);
}

export function guardarIdioma(idioma: Idioma, almacen: Storage | null = almacenLocal()): void {
  try {
    almacen?.setItem(CLAVE_IDIOMA, idioma);
  } catch {
    /* not remembered */
  }
}

export function temaAlIniciar(almacen: Storage | null, sistemaOscuro: boolean): string {
  const guardado = leer(almacen, CLAVE_TEMA);
  const estilo = leer(almacen, CLAVE_TEMA_ESTILO);
  if (estilo === 'si' && guardado && TEMAS.some((t) => t.id === guardado)) return guardado;
  if (guardado === 'light-default') return guardado;
  if (guardado === 'dark-vscode' || guardado === 'dark-default' || sistemaOscuro) return 'dark-vscode';
  return 'light-default';
}

/** True on platforms whose platform string names the Mac. */
export function esMac(plataforma: string): boolean {
  return /mac/i.test(plataforma);
}
