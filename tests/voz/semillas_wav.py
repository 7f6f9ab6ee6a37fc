#!/usr/bin/env python3
"""Writes a few accepted WAV bodies as the fuzz target's seed corpus: semillas_wav.py CARPETA"""
import os
import shutil
import struct
import sys


def wav(trozos):
    cuerpo = b''.join(i + struct.pack('<I', len(d)) + d + (b'\0' if len(d) % 2 else b'') for i, d in trozos)
    return b'RIFF' + struct.pack('<I', len(cuerpo) + 4) + b'WAVE' + cuerpo


FMT = struct.pack('<HHIIHH', 1, 1, 16000, 32000, 2, 16)
DATA = bytes(range(256)) * 12 + bytes(128)  # 3,200 bytes

carpeta = sys.argv[1]
shutil.rmtree(carpeta, ignore_errors=True)
os.makedirs(carpeta)
for nombre, trozos in {
    'simple': [(b'fmt ', FMT), (b'data', DATA)],
    'lista': [(b'fmt ', FMT + b'\0\0'), (b'LIST', b'abc'), (b'data', DATA)],
    'dos-fmt': [(b'fmt ', FMT[:4] + b'\x44\xac\0\0' + FMT[8:]), (b'data', DATA), (b'fmt ', FMT)],
}.items():
    with open(os.path.join(carpeta, nombre + '.wav'), 'wb') as f:
        f.write(wav(trozos))
