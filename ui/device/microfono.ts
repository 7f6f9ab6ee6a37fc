/**
 * The microphone as the voice recorder uses it: one audio-only stream through an audio context at the
 * system's rate, delivered as blocks of channel 0. Nothing is played back.
 */

const MUESTRAS_POR_BLOQUE = 4_096;

export interface CapturaMicrofono {
  /** The audio context's sample rate (Hz). */
  readonly frecuencia: number;
  /** Connects the graph and starts the context; every block of channel 0 reaches `alBloque`. */
  empezar(alBloque: (muestras: Float32Array) => void): Promise<void>;
  /** Disconnects the nodes, stops every track and closes the context; safe to call more than once. */
  liberar(): void;
}

export type AbrirMicrofono = () => Promise<CapturaMicrofono>;

/** Asks for the microphone (audio only) and opens an audio context; a refusal or failure rejects. */
export const abrirMicrofono: AbrirMicrofono = async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
  const detenerPistas = () => stream.getTracks().forEach((pista) => pista.stop());
  let contexto: AudioContext;
  try {
    contexto = new AudioContext();
  } catch (error) {
    detenerPistas();
    throw error;
  }
  let fuente: MediaStreamAudioSourceNode | null = null;
  let proceso: ScriptProcessorNode | null = null;
  let liberada = false;

  const liberar = () => {
    if (liberada) return;
    liberada = true;
    if (proceso) proceso.onaudioprocess = null;
    fuente?.disconnect();
    proceso?.disconnect();
    detenerPistas();
    void contexto.close().catch(() => undefined);
  };

  return {
    frecuencia: contexto.sampleRate,
    liberar,
    async empezar(alBloque) {
      fuente = contexto.createMediaStreamSource(stream);
      // A script processor hands blocks over on the page's thread, in order, with no module to load;
      // the recorder carries its resampling state across blocks of any size.
      proceso = contexto.createScriptProcessor(MUESTRAS_POR_BLOQUE, 1, 1);
      proceso.onaudioprocess = (evento) => {
        alBloque(evento.inputBuffer.getChannelData(0));
        evento.outputBuffer.getChannelData(0).fill(0);
      };
      fuente.connect(proceso);
      proceso.connect(contexto.destination);
      await contexto.resume();
    },
  };
};
