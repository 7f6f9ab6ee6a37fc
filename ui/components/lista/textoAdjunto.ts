/** Attachment markers inside previews and quotes: "📎 [name](address)" reads as just the name. */

const MARCA_CON_NOMBRE = /\u{1F4CE}\s*\[([^\]]*)\](?:\([^)]*\))?/gu;
const MARCA_SUELTA = /\u{1F4CE}\s*/gu;

export interface TextoLimpio {
  texto: string;
  /** Whether a marker was found (the clip icon then precedes the text). */
  adjunto: boolean;
}

export function limpiarAdjuntos(texto: string): TextoLimpio {
  if (!texto.includes('\u{1F4CE}')) return { texto, adjunto: false };
  const limpio = texto
    .replace(MARCA_CON_NOMBRE, (_todo, nombre: string) => nombre)
    .replace(MARCA_SUELTA, '')
    .replace(/\s{2,}/g, ' ')
    .trim();
  return { texto: limpio, adjunto: true };
}
