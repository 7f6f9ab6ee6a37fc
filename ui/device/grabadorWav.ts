/**
 * The samples of one voice note: microphone blocks resampled on the fly to 16 kHz mono, kept as 16-bit
 * integers up to 20 minutes, and written as the one WAV format the host's transcription accepts.
 */

export const FRECUENCIA_NOTA = 16_000;
export const MUESTRAS_MAXIMAS = 1_200 * FRECUENCIA_NOTA;
export const NOMBRE_NOTA = 'Nota de voz.wav';
const CABECERA_BYTES = 44;

// Int16Array keeps the machine's byte order; WAV wants little-endian.
const maquinaLittleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

export class GrabadorWav {
  readonly frecuenciaEntrada: number;
  private readonly bloques: Int16Array<ArrayBuffer>[] = [];
  /** Position of the next output sample, in input samples from the start (fractional). */
  private siguiente = 0;
  private recibidas = 0;
  /** The last input sample of the previous block: the left end of an interpolation across blocks. */
  private anterior = 0;
  private totalMuestras = 0;

  constructor(frecuenciaEntrada: number) {
    if (!Number.isFinite(frecuenciaEntrada) || frecuenciaEntrada < FRECUENCIA_NOTA) {
      throw new Error('frecuencia_micrófono');
    }
    this.frecuenciaEntrada = frecuenciaEntrada;
  }

  get total(): number {
    return this.totalMuestras;
  }

  get duracionMs(): number {
    return Math.round((this.totalMuestras / FRECUENCIA_NOTA) * 1000);
  }

  get llena(): boolean {
    return this.totalMuestras >= MUESTRAS_MAXIMAS;
  }

  /** Resamples one block of channel 0 by linear interpolation; samples past the cap are dropped. */
  agregar(bloque: ArrayLike<number>): void {
    const n = bloque.length;
    const paso = this.frecuenciaEntrada / FRECUENCIA_NOTA;
    const primero = this.recibidas;
    const fin = primero + n;
    const espacio = MUESTRAS_MAXIMAS - this.totalMuestras;
    const salida = new Int16Array(Math.max(0, Math.min(espacio, Math.ceil(n / paso) + 1)));
    let hechas = 0;
    while (this.siguiente < fin && hechas < salida.length) {
      const i = Math.floor(this.siguiente);
      const f = this.siguiente - i;
      const k = i - primero;
      // The position lies past the block's last sample: its right neighbour comes with the next block.
      if (k === n - 1 && f > 0) break;
      const a = k < 0 ? this.anterior : bloque[k]!;
      const b = f === 0 ? a : bloque[k + 1]!;
      const v = Math.min(1, Math.max(-1, a + (b - a) * f));
      // Math.round sends halves toward positive infinity.
      salida[hechas++] = Math.round(v < 0 ? v * 32_768 : v * 32_767);
      this.siguiente += paso;
    }
    if (hechas > 0) {
      this.bloques.push(salida.subarray(0, hechas));
      this.totalMuestras += hechas;
    }
    if (n > 0) this.anterior = bloque[n - 1]!;
    this.recibidas = fin;
  }

  /** The 44-byte header and every sample, as the file handed to the upload. */
  archivo(): File {
    const datos = this.totalMuestras * 2;
    const cabecera = new DataView(new ArrayBuffer(CABECERA_BYTES));
    const texto = (en: number, s: string) => {
      for (let i = 0; i < s.length; i++) cabecera.setUint8(en + i, s.charCodeAt(i));
    };
    texto(0, 'RIFF');
    cabecera.setUint32(4, CABECERA_BYTES + datos - 8, true);
    texto(8, 'WAVEfmt ');
    cabecera.setUint32(16, 16, true);
    cabecera.setUint16(20, 1, true);
    cabecera.setUint16(22, 1, true);
    cabecera.setUint32(24, FRECUENCIA_NOTA, true);
    cabecera.setUint32(28, FRECUENCIA_NOTA * 2, true);
    cabecera.setUint16(32, 2, true);
    cabecera.setUint16(34, 16, true);
    texto(36, 'data');
    cabecera.setUint32(40, datos, true);
    const partes = this.bloques.map((b) => (maquinaLittleEndian ? b : aLittleEndian(b)));
    return new File([cabecera.buffer, ...partes], NOMBRE_NOTA, { type: 'audio/wav' });
  }
}

function aLittleEndian(bloque: Int16Array<ArrayBuffer>): ArrayBuffer {
  const vista = new DataView(new ArrayBuffer(bloque.length * 2));
  bloque.forEach((s, i) => vista.setInt16(i * 2, s, true));
  return vista.buffer;
}
