#!/usr/bin/env python3
"""Writes tests/fixtures/music.spectra: 300 frames of 512 bytes (the first
spectrum, then the second), shaped like music: kicks every 15 frames, snares,
hats, a bass line and a noise floor, loud from frame 0, quiet from 150, loud
again from 230. Deterministic; run it again only to change the fixture."""
import math
import pathlib
import random

FRAMES = 300
rng = random.Random(20261222)
out = bytearray()
for n in range(FRAMES):
    loud = 1.0 if n < 150 or n >= 230 else 0.25
    beat = n % 15
    for channel in range(2):
        spectrum = []
        for k in range(256):
            level = 70.0 * math.exp(-k / 60.0) + rng.uniform(0, 18)
            if k <= 4:
                level += 190.0 * math.exp(-beat / 3.0) * (1.0 - 0.12 * k)
            if beat in (7, 8) and 10 <= k <= 60:
                level += 80.0 * math.exp(-(k - 25) ** 2 / 400.0)
            if n % 5 == channel and k >= 120:
                level += 40.0
            if 5 <= k <= 12:
                level += 50.0 * (1 + math.sin(n / 9.0 + channel))
            spectrum.append(max(0, min(255, int(level * loud))))
        out += bytes(spectrum)
path = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "music.spectra"
path.write_bytes(bytes(out))
print(f"{path}: {len(out)} bytes")
