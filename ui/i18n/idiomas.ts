// The six interface languages, in the order every language selector lists them, and the rule that
// picks one at start.

export const IDIOMAS = ['es', 'es-ES', 'en', 'it', 'fr', 'zh'] as const;

export type Idioma = (typeof IDIOMAS)[number];

/** The default language, and the one every lookup falls back to. */
export const IDIOMA_BASE: Idioma = 'es';

/** Local storage key holding the language the user chose. */
export const CLAVE_IDIOMA = 'vquira_idioma';

/** Country whose flag stands for each language (ISO 3166-1 alpha-2). */
export const PAIS_DE_BANDERA: Record<Idioma, 'CR' | 'ES' | 'GB' | 'IT' | 'FR' | 'CN'> = {
  es: 'CR',
  'es-ES': 'ES',
  en: 'GB',
  it: 'IT',
  fr: 'FR',
  zh: 'CN',
};

export function esIdioma(valor: unknown): valor is Idioma {
  return typeof valor === 'string' && (IDIOMAS as readonly string[]).includes(valor);
}

/**
 * Maps a browser language tag to one of ours: an exact match first ("es-ES"), then the first language
 * equal to the part before the first "-" ("en-US" → "en"); none when neither matches.
 */
export function idiomaDelNavegador(etiqueta: string | null | undefined): Idioma | null {
  if (!etiqueta) return null;
  if (esIdioma(etiqueta)) return etiqueta;
  const base = etiqueta.split('-')[0];
  return IDIOMAS.find((idioma) => idioma === base) ?? null;
}

/** The language at start: a valid stored choice, else the browser's language, else Spanish. */
export function idiomaInicial(
  guardado: string | null | undefined,
  navegador: string | null | undefined,
): Idioma {
  if (esIdioma(guardado)) return guardado;
  return idiomaDelNavegador(navegador) ?? IDIOMA_BASE;
}
