// The lookups over the translation tables, and the placeholder filling done after a lookup.
import type { ClaveChat, ClaveComun, ClavePlana } from './claves';
import { IDIOMA_BASE, type Idioma } from './idiomas';
import {
  TABLA_ESPACIOS,
  TABLA_PLANA,
  TABLA_TEMAS,
  type EspacioNombres,
  type TablaEspacios,
  type TablaPlana,
} from './tablas';

type Textos = Readonly<Partial<Record<string, string>>> | undefined;

// Own entries only: a key such as "constructor" must not reach the object's prototype.
function propio(textos: Textos, clave: string): string | undefined {
  return textos !== undefined && Object.hasOwn(textos, clave) ? textos[clave] : undefined;
}

/**
 * Namespaced lookup: the text in `idioma`, else the Spanish text, else the key itself (so a missing
 * text such as an unknown task status still shows something readable).
 */
export function traducir(
  idioma: Idioma,
  espacio: EspacioNombres,
  clave: string,
  tabla: TablaEspacios = TABLA_ESPACIOS,
): string {
  return propio(tabla[idioma]?.[espacio], clave) ?? propio(tabla[IDIOMA_BASE]?.[espacio], clave) ?? clave;
}

/** Flat lookup: the text in `idioma`, else the Spanish text, else an empty text (never the key). */
export function textoPlano(idioma: Idioma, clave: string, tabla: TablaPlana = TABLA_PLANA): string {
  return propio(tabla[idioma], clave) ?? propio(tabla[IDIOMA_BASE], clave) ?? '';
}

/** Theme-name lookup: the theme's name in `idioma` only; an empty text when it has none. */
export function nombreTema(idioma: Idioma, idTema: string, tabla: TablaPlana = TABLA_TEMAS): string {
  return propio(tabla[idioma], `theme_${idTema}`) ?? '';
}

export type Marcador = 'nombres' | 'hechos' | 'falla' | 'fuente' | 'file';

/**
 * Replaces the first "{{marcador}}" in `texto` with `valor`. The value is inserted literally: names
 * and file names may contain "$" sequences that a plain replacement string would expand.
 */
export function rellenar(texto: string, marcador: Marcador, valor: string): string {
  return texto.replace(`{{${marcador}}}`, () => valor);
}

export type TraductorChat = (clave: ClaveChat) => string;
export type TraductorComun = (clave: ClaveComun) => string;
export type TraductorPlano = (clave: ClavePlana) => string;

export interface Traductores {
  chat: TraductorChat;
  comun: TraductorComun;
  plano: TraductorPlano;
}

/** The three lookups bound to one language, as the screens receive them. */
export function traductores(idioma: Idioma): Traductores {
  return {
    chat: (clave) => traducir(idioma, 'chat', clave),
    comun: (clave) => traducir(idioma, 'comun', clave),
    plano: (clave) => textoPlano(idioma, clave),
  };
}
