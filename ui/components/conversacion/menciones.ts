// The mention typed at the end of the composer text, the people it suggests and the text once chosen.
import type { Persona } from './tipos';

const CONSULTA = /@([^@\n]*)$/;
export const MAX_SUGERENCIAS = 6;

/** The characters after a final at sign (no other at sign or line break in them), lower-cased. */
export function consultaMencion(texto: string): string | null {
  const m = CONSULTA.exec(texto);
  return m ? m[1]!.toLowerCase() : null;
}

/** People other than the user whose lower-cased name contains the query, at most six, in list order. */
export function sugerenciasMencion(
  personas: readonly Persona[],
  consulta: string | null,
  usuarioId: string,
): Persona[] {
  if (consulta === null) return [];
  return personas
    .filter((p) => p.id !== usuarioId && p.name.toLowerCase().includes(consulta))
    .slice(0, MAX_SUGERENCIAS);
}

/** Replaces the final at sign and query by an at sign, the full name and a blank. */
export function textoConMencion(texto: string, nombre: string): string {
  return texto.replace(CONSULTA, () => `@${nombre} `);
}
