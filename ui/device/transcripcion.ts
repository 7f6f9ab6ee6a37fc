/**
 * On-device transcription of a voice note: the WAV file's bytes go to the host as the raw body.
 */
import { invocar } from './puente';

export interface Transcripcion {
  /** Detected language code, or "und". */
  lang: string;
  text: string;
}

/** Transcribes a recorded or downloaded WAV blob; the host's error code reaches the caller. */
export async function transcribir(audio: Blob): Promise<Transcripcion> {
  const bytes = new Uint8Array(await audio.arrayBuffer());
  return invocar<Transcripcion>('vquira_transcribir', bytes);
}
