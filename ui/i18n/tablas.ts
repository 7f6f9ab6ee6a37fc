// The three translation tables, assembled from the per-language files.
import type { ClaveChat, ClaveComun, ClavePlana, ClaveTema, TextosIdioma } from './claves';
import type { Idioma } from './idiomas';
import { textosEn } from './textos/en';
import { textosEs } from './textos/es';
import { textosEsES } from './textos/es-ES';
import { textosFr } from './textos/fr';
import { textosIt } from './textos/it';
import { textosZh } from './textos/zh';

export const TEXTOS: Readonly<Record<Idioma, TextosIdioma>> = {
  es: textosEs,
  'es-ES': textosEsES,
  en: textosEn,
  it: textosIt,
  fr: textosFr,
  zh: textosZh,
};

export type EspacioNombres = 'comun' | 'chat';

/** Language → namespace → key → text. */
export type TablaEspacios = Readonly<
  Partial<Record<string, Readonly<Partial<Record<string, Readonly<Partial<Record<string, string>>>>>>>>
>;
/** Language → key → text (the flat table and the theme-name table share this shape). */
export type TablaPlana = Readonly<Partial<Record<string, Readonly<Partial<Record<string, string>>>>>>;

function porIdioma<T>(elegir: (textos: TextosIdioma) => T): Record<Idioma, T> {
  const salida = {} as Record<Idioma, T>;
  for (const [idioma, textos] of Object.entries(TEXTOS) as [Idioma, TextosIdioma][]) {
    salida[idioma] = elegir(textos);
  }
  return salida;
}

export const TABLA_ESPACIOS: Readonly<
  Record<Idioma, { comun: Record<ClaveComun, string>; chat: Record<ClaveChat, string> }>
> = porIdioma(({ comun, chat }) => ({ comun, chat }));

export const TABLA_PLANA: Readonly<Record<Idioma, Record<ClavePlana, string>>> = porIdioma((t) => t.plano);

export const TABLA_TEMAS: Readonly<Record<Idioma, Record<ClaveTema, string>>> = porIdioma((t) => t.temas);
