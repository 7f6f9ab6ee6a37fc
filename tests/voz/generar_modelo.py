#!/usr/bin/env python3
"""Writes a random-weight multilingual speech model in whisper.cpp's ggml file format.

It decodes nonsense, but it loads, detects a language and runs the whole pipeline, so the tests and
the benchmark need no real model. The same seed gives the same bytes.

    generar_modelo.py SALIDA [--tamano diminuto|base] [--tipo f16|q5_1] [--semilla N]

With q5_1 the matrices are written as random 5-bit blocks directly (the weights are random anyway), in
the layout and with the same tensors quantised as the published q5_1 model.
"""
import argparse
import math
import os
import random
import struct
import sys

TAMANOS = {
    # state, heads, layers: "base" has the real base model's dimensions, so the same compute cost.
    'diminuto': (64, 1, 1),
    'base': (512, 8, 6),
}
N_VOCAB = 51865  # multilingual: language detection runs
N_VOCAB_ARCHIVO = 50257  # the loader adds the special tokens itself
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_MELS = 80
N_FFT = 201
F32, F16, Q5_1 = 0, 1, 7
FTYPE = {'f16': 1, 'q5_1': 9 + 1000 * 2}  # quantised types carry the format version
# Not quantised even though they are matrices.
SIN_CUANTIZAR = {'encoder.conv1.bias', 'encoder.conv2.bias', 'encoder.positional_embedding',
                 'decoder.positional_embedding'}
BLOQUE = 1 << 20


def hz_a_mel(f):
    # Slaney scale: linear below 1 kHz, logarithmic above.
    if f < 1000.0:
        return f * 3.0 / 200.0
    return 15.0 + math.log(f / 1000.0) / (math.log(6.4) / 27.0)


def mel_a_hz(m):
    if m < 15.0:
        return m * 200.0 / 3.0
    return 1000.0 * math.exp((math.log(6.4) / 27.0) * (m - 15.0))


def filtros_mel():
    """The standard 80-band Slaney-normalised filterbank for 16 kHz audio and a 400-point FFT."""
    fft = [i * 8000.0 / (N_FFT - 1) for i in range(N_FFT)]
    lo, hi = hz_a_mel(0.0), hz_a_mel(8000.0)
    mel_f = [mel_a_hz(lo + (hi - lo) * i / (N_MELS + 1)) for i in range(N_MELS + 2)]
    salida = []
    for i in range(N_MELS):
        d0 = mel_f[i + 1] - mel_f[i]
        d1 = mel_f[i + 2] - mel_f[i + 1]
        enorm = 2.0 / (mel_f[i + 2] - mel_f[i])
        for f in fft:
            bajo = (f - mel_f[i]) / d0
            alto = (mel_f[i + 2] - f) / d1
            salida.append(max(0.0, min(bajo, alto)) * enorm)
    return struct.pack('<%df' % len(salida), *salida)


def vocabulario():
    # Plain ASCII tokens (so every decoded segment is valid UTF-8), and the token " " that the
    # decoder's blank suppression looks up.
    partes = [struct.pack('<i', N_VOCAB_ARCHIVO)]
    for i in range(N_VOCAB_ARCHIVO):
        t = b' ' if i == 220 else (b' w%d' % i if i % 2 else b'w%d' % i)
        partes.append(struct.pack('<I', len(t)) + t)
    return b''.join(partes)


class Aleatorio:
    """Small random values written straight as bit patterns: fast enough for 150 MB in pure Python."""

    def __init__(self, semilla):
        self.r = random.Random(semilla)

    def bytes(self, n, tipo):
        while n > 0:
            k = min(n, BLOQUE)
            x = int.from_bytes(self.r.randbytes(k * (2 if tipo == F16 else 4)), 'little')
            if tipo == F16:
                # sign and mantissa random, exponent 8 → magnitudes in [2^-7, 2^-6)
                y = (x & mascara(k, 2, 0x83FF)) | mascara(k, 2, 0x2000)
                yield y.to_bytes(k * 2, 'little')
            else:
                y = (x & mascara(k, 4, 0x807FFFFF)) | mascara(k, 4, 0x3C000000)
                yield y.to_bytes(k * 4, 'little')
            n -= k

    def bloques_q5_1(self, n):
        # 32 weights per 24-byte block: f16 scale d = 2^-11, f16 minimum m = -16 d, then 4 + 16 random
        # bytes of 5-bit values, so the weights lie in about ±2^-7 like the f16 ones.
        bloques = n // 32
        while bloques > 0:
            k = min(bloques, BLOQUE // 24)
            x = int.from_bytes(self.r.randbytes(k * 24), 'little')
            cabeza = (0x1000).to_bytes(2, 'little') + (0xA000).to_bytes(2, 'little')
            y = (x & int.from_bytes((b'\0' * 4 + b'\xff' * 20) * k, 'little')) | int.from_bytes(
                (cabeza + b'\0' * 20) * k, 'little')
            yield y.to_bytes(k * 24, 'little')
            bloques -= k


_mascaras = {}


def mascara(k, ancho, valor):
    clave = (k, ancho, valor)
    if clave not in _mascaras:
        _mascaras[clave] = int.from_bytes(valor.to_bytes(ancho, 'little') * k, 'little')
    return _mascaras[clave]


def tensores(state, capas):
    """(name, dims innermost first, type, fill) in the loader's naming; fill: 'r' random, 1 or 0."""
    t = [
        ('encoder.positional_embedding', (state, N_AUDIO_CTX), F32, 'r'),
        ('encoder.conv1.weight', (3, N_MELS, state), F16, 'r'),
        ('encoder.conv1.bias', (1, state), F32, 0),
        ('encoder.conv2.weight', (3, state, state), F16, 'r'),
        ('encoder.conv2.bias', (1, state), F32, 0),
        ('encoder.ln_post.weight', (state,), F32, 1),
        ('encoder.ln_post.bias', (state,), F32, 0),
    ]

    def bloque(prefijo, atencion):
        b = [
            (prefijo + 'mlp_ln.weight', (state,), F32, 1),
            (prefijo + 'mlp_ln.bias', (state,), F32, 0),
            (prefijo + 'mlp.0.weight', (state, 4 * state), F16, 'r'),
            (prefijo + 'mlp.0.bias', (4 * state,), F32, 0),
            (prefijo + 'mlp.2.weight', (4 * state, state), F16, 'r'),
            (prefijo + 'mlp.2.bias', (state,), F32, 0),
        ]
        for a in atencion:
            b += [
                (prefijo + a + '_ln.weight', (state,), F32, 1),
                (prefijo + a + '_ln.bias', (state,), F32, 0),
                (prefijo + a + '.query.weight', (state, state), F16, 'r'),
                (prefijo + a + '.query.bias', (state,), F32, 0),
                (prefijo + a + '.key.weight', (state, state), F16, 'r'),
                (prefijo + a + '.value.weight', (state, state), F16, 'r'),
                (prefijo + a + '.value.bias', (state,), F32, 0),
                (prefijo + a + '.out.weight', (state, state), F16, 'r'),
                (prefijo + a + '.out.bias', (state,), F32, 0),
            ]
        return b

    for i in range(capas):
        t += bloque('encoder.blocks.%d.' % i, ['attn'])
    t += [
        ('decoder.positional_embedding', (state, N_TEXT_CTX), F32, 'r'),
        ('decoder.token_embedding.weight', (state, N_VOCAB), F16, 'r'),
        ('decoder.ln.weight', (state,), F32, 1),
        ('decoder.ln.bias', (state,), F32, 0),
    ]
    for i in range(capas):
        t += bloque('decoder.blocks.%d.' % i, ['attn', 'cross_attn'])
    return t


def escribir(salida, tamano, tipo, semilla):
    state, cabezas, capas = TAMANOS[tamano]
    aleatorio = Aleatorio(semilla)
    temporal = salida + '.parcial'
    with open(temporal, 'wb') as f:
        f.write(struct.pack('<I', 0x67676D6C))
        f.write(struct.pack('<11i', N_VOCAB, N_AUDIO_CTX, state, cabezas, capas, N_TEXT_CTX, state, cabezas,
                            capas, N_MELS, FTYPE[tipo]))
        f.write(struct.pack('<ii', N_MELS, N_FFT) + filtros_mel())
        f.write(vocabulario())
        for nombre, dims, dato, relleno in tensores(state, capas):
            n = math.prod(dims)
            clave = nombre.encode()
            cuantizado = tipo == 'q5_1' and len(dims) == 2 and nombre not in SIN_CUANTIZAR
            f.write(struct.pack('<iii', len(dims), len(clave), Q5_1 if cuantizado else dato))
            f.write(struct.pack('<%di' % len(dims), *dims) + clave)
            if cuantizado:
                for trozo in aleatorio.bloques_q5_1(n):
                    f.write(trozo)
            elif relleno == 'r':
                for trozo in aleatorio.bytes(n, dato):
                    f.write(trozo)
            else:
                f.write(struct.pack('<f', float(relleno)) * n)
    os.replace(temporal, salida)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('salida')
    p.add_argument('--tamano', choices=sorted(TAMANOS), default='diminuto')
    p.add_argument('--tipo', choices=sorted(FTYPE), default='f16')
    p.add_argument('--semilla', type=int, default=1)
    a = p.parse_args()
    escribir(a.salida, a.tamano, a.tipo, a.semilla)
    return 0


if __name__ == '__main__':
    sys.exit(main())
