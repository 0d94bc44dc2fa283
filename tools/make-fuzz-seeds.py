#!/usr/bin/env python3
"""Writes the seeds of the module's fuzz corpus (tests/fuzz/corpus) in the input
format that tests/fuzz/module_fuzz_target.cpp describes: the frame shapes a host
can hand the module (sides of 0, negative, 1, odd, up to 16384 against a small
other side; pitches equal to the width, a little or far above it, below it, and
beyond any memory), calls that must draw nothing, set-up again in a run,
renders from a second thread, window resizes and runs past the motion
scheduler's first pick at frame 200.

    python3 tools/make-fuzz-seeds.py [--merge FUZZER] [FOLDER]

FOLDER defaults to tests/fuzz/corpus. With --merge, only the candidates that
libFuzzer's -merge=1 keeps (those that add coverage, smaller ones first) are
written; the committed corpus is

    python3 tools/make-fuzz-seeds.py --merge build/fuzz/tests/fuzz/module_fuzzer

after the old seeds are removed. The spectra come from a seeded generator, so
every run writes the same files.
"""

import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

# Event kinds and pitch modes, as the target decodes them.
SET_UP, SECOND_THREAD, DRAW_NOTHING, RESIZE, CLEAR = range(5)
PITCH_PLUS_SMALL, PITCH_EQUAL, PITCH_BELOW, PITCH_PLUS_PAGES, PITCH_RAW = range(5)
NULL_BUFFER, NULL_AUDIO, NULL_BOTH, BAD_SHAPE = range(4)
ON_SECOND_THREAD = 4


def shape(width, height, mode, value):
    return struct.pack("<hhBI", width, height, mode, value & 0xFFFFFFFF)


def event(frame, kind, args=b""):
    return struct.pack("<HB", frame, kind) + args.ljust(9, b"\0")


def set_up(frame, seed, second_thread=False):
    return event(frame, SET_UP, struct.pack("<IB", seed, int(second_thread)))


def draw_nothing(frame, how, width, height, pitch):
    return event(frame, DRAW_NOTHING, struct.pack("<Bhhi", how, width, height, pitch))


def resize(frame, width, height, mode, value):
    return event(frame, RESIZE, shape(width, height, mode, value))


def clear(frame, fill):
    return event(frame, CLEAR, struct.pack("<I", fill))


def spectra(kind, records, seed):
    """Spectra records: silence, music-like (strong bass, falling treble, beats)
    or noise."""
    rng = random.Random(seed)
    out = bytearray()
    for n in range(records):
        for _ in range(2):
            for k in range(256):
                if kind == "silent":
                    v = 0
                elif kind == "loud":
                    v = 255
                elif kind == "noise":
                    v = rng.randrange(256)
                else:
                    beat = 1.0 if n % 4 == 0 else 0.55
                    v = int(max(0, min(255, beat * 250 * (1 - k / 300) ** 2 + rng.gauss(0, 20))))
                out.append(v)
    return bytes(out)


# Shading kernels an input can force, as the target decodes them.
OWN_KERNEL, LANES_2, LANES_4, LANES_8 = range(4)


def seed_input(seed, frame_shape, frames, events=(), tape=b"", end_on_page=False, fill=0xFF000000,
               audio_filler=0, kernel=OWN_KERNEL, wide=False):
    head = struct.pack("<I", seed) + frame_shape
    layout = int(end_on_page) | int(frames > 8) << 1 | kernel << 2 | int(wide) << 4
    head += struct.pack("<BIBHB", layout, fill, audio_filler, frames - 1, len(events))
    return head + b"".join(events) + tape


def candidates():
    music = spectra("music", 8, 1)
    return {
        "tiny-silent": seed_input(1, shape(1, 1, PITCH_EQUAL, 0), 3),
        "odd-padded-loud": seed_input(7, shape(3, 5, PITCH_PLUS_SMALL, 4), 4, tape=spectra("loud", 1, 0)),
        "wide-music": seed_input(42, shape(640, 360, PITCH_PLUS_SMALL, 16), 3, tape=music),
        "widest-flat": seed_input(5, shape(16384, 2, PITCH_EQUAL, 0), 2, tape=music, end_on_page=True),
        "tallest-thin": seed_input(9, shape(3, 16384, PITCH_PLUS_SMALL, 1), 2, tape=spectra("noise", 2, 2)),
        "huge-pitch": seed_input(11, shape(37, 9, PITCH_RAW, 0x7FFFFFFF), 2, tape=music),
        "rows-pages-apart": seed_input(13, shape(200, 150, PITCH_PLUS_PAGES, 3000), 2, tape=music,
                                       end_on_page=True),
        "zero-width": seed_input(3, shape(0, 100, PITCH_PLUS_SMALL, 8), 2, tape=music),
        "negative-height": seed_input(4, shape(64, -48, PITCH_EQUAL, 0), 2, tape=music),
        "pitch-below-width": seed_input(6, shape(320, 200, PITCH_BELOW, 0), 2, tape=music),
        "negative-pitch": seed_input(8, shape(320, 200, PITCH_RAW, -320), 2, tape=music),
        "calls-that-draw-nothing": seed_input(
            21, shape(96, 64, PITCH_PLUS_SMALL, 3), 4,
            [draw_nothing(0, NULL_BUFFER, 96, 64, 99), draw_nothing(1, NULL_AUDIO, 96, 64, 96),
             draw_nothing(2, NULL_BOTH, 0, 0, 0), draw_nothing(2, BAD_SHAPE | ON_SECOND_THREAD, 96, 64, 95),
             draw_nothing(3, BAD_SHAPE, -5, 7, -5)],
            music),
        "long-run-set-up-again": seed_input(
            1234, shape(24, 17, PITCH_PLUS_SMALL, 5), 500,
            [set_up(250, 99), event(320, SECOND_THREAD), set_up(400, 7, second_thread=True),
             event(480, SECOND_THREAD)],
            spectra("music", 12, 3)),
        "long-run-silent": seed_input(77, shape(16, 16, PITCH_EQUAL, 0), 512, [clear(300, 0)],
                                      end_on_page=True),
        # The scheduler picks at frames 201, 302, 403 and 510 from this seed:
        # screw, spin, hover and screw, screw.
        "long-run-screw": seed_input(172, shape(20, 15, PITCH_PLUS_SMALL, 2), 512, tape=spectra("music", 6, 4)),
        # Spin, then drift and tumble at frame 302, then hover and screw.
        "long-run-drift": seed_input(3, shape(21, 16, PITCH_EQUAL, 0), 460, [event(330, SECOND_THREAD)],
                                     spectra("music", 6, 5)),
        "resize-minimise-restore": seed_input(
            31, shape(64, 48, PITCH_PLUS_SMALL, 0), 8,
            [resize(2, 0, 0, PITCH_EQUAL, 0), resize(4, 81, 61, PITCH_PLUS_SMALL, 7),
             clear(5, 0x00123456), resize(6, 17, 1000, PITCH_RAW, 1 << 30)],
            music),
        "first-frame-on-second-thread": seed_input(55, shape(48, 36, PITCH_EQUAL, 0), 2,
                                                   [event(0, SECOND_THREAD)], music),
        # Each shading kernel, forced, the choice kept over a second set-up,
        # over frames enough for the spheres to grow past a pixel.
        "kernel-2-lanes": seed_input(61, shape(64, 48, PITCH_EQUAL, 0), 60, [set_up(1, 62)], music,
                                     kernel=LANES_2),
        "kernel-4-lanes": seed_input(63, shape(64, 48, PITCH_PLUS_SMALL, 2), 60, tape=music, kernel=LANES_4),
        "kernel-8-lanes": seed_input(65, shape(64, 48, PITCH_EQUAL, 0), 60, tape=music, kernel=LANES_8),
        # A grown scene in the widest short frames: radii past 32-bit squares.
        "wide-short-frames": seed_input(67, shape(1, 4, PITCH_EQUAL, 0), 44,
                                        [resize(42, 16383, 4, PITCH_EQUAL, 0)], music, wide=True),
    }


def merged(fuzzer, chosen):
    """The names of the candidates that FUZZER -merge=1 keeps."""
    with tempfile.TemporaryDirectory() as tmp:
        inputs, kept = os.path.join(tmp, "inputs"), os.path.join(tmp, "kept")
        os.makedirs(inputs)
        os.makedirs(kept)
        for name, data in chosen.items():
            with open(os.path.join(inputs, name), "wb") as f:
                f.write(data)
        subprocess.run([fuzzer, "-merge=1", kept, inputs], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # libFuzzer names what it keeps by the SHA-1 of the contents.
        digests = set(os.listdir(kept))
    return {name for name, data in chosen.items() if hashlib.sha1(data).hexdigest() in digests}


def main():
    args = sys.argv[1:]
    fuzzer = None
    if len(args) >= 2 and args[0] == "--merge":
        fuzzer, args = args[1], args[2:]
    folder = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "tests", "fuzz", "corpus")
    chosen = candidates()
    if fuzzer is not None:
        keep = merged(fuzzer, chosen)
        chosen = {name: data for name, data in chosen.items() if name in keep}
    os.makedirs(folder, exist_ok=True)
    for name, data in chosen.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name)


if __name__ == "__main__":
    main()
