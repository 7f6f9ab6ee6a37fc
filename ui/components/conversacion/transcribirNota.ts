import type { Traductores } from '../../i18n';

/** The message for a failed transcription: a note the host refused as audio has its own text. */
export function textoDeTranscripcion(error: unknown, t: Traductores): string | undefined {
  const texto = error instanceof Error ? error.message : String(error);
  return texto.includes('audio_invalido') ? t.chat('voice_invalid_format') : undefined;
}
