import { describe, expect, it } from 'vitest';
import { GrabadorWav, MUESTRAS_MAXIMAS } from '../device/grabadorWav';

/** The resampled signal computed in one pass over the whole input, straight from the definition. */
function referencia(entrada: readonly number[], frecuencia: number): number[] {
  const paso = frecuencia / 16_000;
  const salida: number[] = [];
  for (let pos = 0; pos < entrada.length; pos += paso) {
    const i = Math.floor(pos);
    const f = pos - i;
    if (i === entrada.length - 1 && f > 0) break;
    const a = entrada[i]!;
    const b = f === 0 ? a : entrada[i + 1]!;
    const v = Math.min(1, Math.max(-1, a + (b - a) * f));
    const s = v < 0 ? v * 32_768 : v * 32_767;
    salida.push(Math.floor(s + 0.5));
  }
  return salida;
}

/** A test tone with some out-of-range peaks, so clamping happens inside interpolated spans too. */
function tono(n: number): number[] {
  return Array.from({ length: n }, (_, i) => 1.2 * Math.sin(i / 7) + 0.05 * Math.cos(i / 3));
}

/** Feeds the input in blocks whose sizes cycle through `tamanos`. */
function grabar(entrada: readonly number[], frecuencia: number, tamanos: readonly number[]): GrabadorWav {
  const g = new GrabadorWav(frecuencia);
  let desde = 0;
  for (let j = 0; desde < entrada.length; j++) {
    const tam = tamanos[j % tamanos.length]!;
    g.agregar(Float32Array.from(entrada.slice(desde, desde + tam)));
    desde += tam;
  }
  return g;
}

async function muestras(g: GrabadorWav): Promise<number[]> {
  const bytes = await g.archivo().arrayBuffer();
  return Array.from(new Int16Array(bytes.slice(44)));
}

describe('resampling to 16 kHz', () => {
  // Float32 first: the recorder sees what the audio interface hands over.
  const entrada = Array.from(Float32Array.from(tono(20_000)));
  const bloques: [string, number[]][] = [
    ['blocks of 4096', [4096]],
    ['one block', [20_000]],
    ['odd sizes with empty blocks between', [1, 0, 3, 4095, 0, 7, 2, 1023]],
    ['single samples', [1]],
  ];
  for (const frecuencia of [48_000, 44_100, 22_050, 16_000]) {
    for (const [nombre, tamanos] of bloques) {
      if (nombre === 'single samples' && frecuencia !== 44_100) continue;
      it(`${frecuencia} Hz, ${nombre}: sample-exact against the one-pass reference`, async () => {
        const g = grabar(entrada, frecuencia, tamanos);
        const esperado = referencia(entrada, frecuencia);
        expect(g.total).toBe(esperado.length);
        expect(await muestras(g)).toEqual(esperado);
      });
    }
  }

  it('takes every third sample at 48 kHz and every sample at 16 kHz, unchanged', async () => {
    const entrada = Array.from(Float32Array.from(tono(9_000).map((v) => v / 2)));
    const escala = (v: number) => Math.floor((v < 0 ? v * 32_768 : v * 32_767) + 0.5);
    const g48 = grabar(entrada, 48_000, [4096]);
    expect(await muestras(g48)).toEqual(entrada.filter((_, i) => i % 3 === 0).map(escala));
    const g16 = grabar(entrada, 16_000, [333]);
    expect(await muestras(g16)).toEqual(entrada.map(escala));
  });

  it('stops at a block’s last sample when the position lies past it and interpolates with the next block', async () => {
    const g = new GrabadorWav(24_000); // step 1.5
    g.agregar([0, 0.2]);
    expect(g.total).toBe(1); // position 1.5 needs the next block
    g.agregar([0.4, 0.6]);
    expect(g.total).toBe(3);
    g.agregar([]);
    expect(g.total).toBe(3);
    expect(await muestras(g)).toEqual([0, 9_830, 19_660]); // 0, 0.3 and 0.6 of full scale
  });

  it('clamps and scales negative and positive samples differently, halves rounding upward', async () => {
    const casos: [number, number][] = [
      [1, 32_767],
      [-1, -32_768],
      [1.5, 32_767],
      [-7, -32_768],
      [0.5, 16_384], // 16383.5
      [-0.5, -16_384],
      [-1.5 / 32_768, -1], // -1.5 goes toward positive infinity
      [0.5 / 32_767, 1],
      [0, 0],
    ];
    const g = new GrabadorWav(16_000);
    g.agregar(casos.map(([v]) => v));
    expect(await muestras(g)).toEqual(casos.map(([, s]) => s));
  });

  it('refuses rates below 16 kHz or not finite', () => {
    for (const frecuencia of [8_000, 15_999.9, Number.NaN, Number.POSITIVE_INFINITY, -1, 0]) {
      expect(() => new GrabadorWav(frecuencia), String(frecuencia)).toThrow('frecuencia_micrófono');
    }
    expect(new GrabadorWav(16_000).frecuenciaEntrada).toBe(16_000);
  });

  it('gives the duration in whole milliseconds, halves upward', () => {
    for (const [n, ms] of [
      [0, 0],
      [7, 0],
      [8, 1],
      [24, 2],
      [16_000, 1_000],
    ] as const) {
      const g = new GrabadorWav(16_000);
      g.agregar(new Float32Array(n));
      expect(g.duracionMs, `${n} samples`).toBe(ms);
    }
  });
});

describe('the voice-note file', () => {
  it('writes the 44-byte 16 kHz mono 16-bit header before the samples', async () => {
    const g = new GrabadorWav(48_000);
    g.agregar(new Float32Array(4_800).fill(0.25));
    const archivo = g.archivo();
    expect([archivo.name, archivo.type, archivo.size]).toEqual(['Nota de voz.wav', 'audio/wav', 44 + 3_200]);
    const b = new DataView(await archivo.arrayBuffer());
    const texto = (en: number, n: number) => String.fromCharCode(...new Uint8Array(b.buffer, en, n));
    expect([texto(0, 4), texto(8, 8), texto(36, 4)]).toEqual(['RIFF', 'WAVEfmt ', 'data']);
    expect([
      b.getUint32(4, true),
      b.getUint32(16, true),
      b.getUint16(20, true),
      b.getUint16(22, true),
      b.getUint32(24, true),
      b.getUint32(28, true),
      b.getUint16(32, true),
      b.getUint16(34, true),
      b.getUint32(40, true),
    ]).toEqual([3_236, 16, 1, 1, 16_000, 32_000, 2, 16, 3_200]);
    expect(b.getInt16(44, true)).toBe(8_192); // 0.25 × 32767 = 8191.75
  });

  it('stops storing at 20 minutes: exactly 19,200,000 samples, the rest dropped', async () => {
    const g = new GrabadorWav(16_000);
    const bloque = new Float32Array(4_096).fill(0.5);
    while (!g.llena) g.agregar(bloque);
    g.agregar(bloque);
    expect(g.total).toBe(MUESTRAS_MAXIMAS);
    expect(g.duracionMs).toBe(1_200_000);
    const archivo = g.archivo();
    expect(archivo.size).toBe(44 + 38_400_000);
    const cabecera = new DataView(await archivo.slice(0, 44).arrayBuffer());
    expect(cabecera.getUint32(40, true)).toBe(38_400_000);
  });
});
