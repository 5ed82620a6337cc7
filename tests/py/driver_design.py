#!/usr/bin/python3
"""Magnitude response in dB of the converter's designed low-pass at given
frequencies: the 4-term Blackman-Harris windowed sinc of TAPS at the rate FS
with corner CUTOFF, normalised to unit pass-band gain.

usage: driver_design.py FS CUTOFF TAPS FREQ [FREQ ...]
"""
import sys

import numpy as np


def design(fs, cutoff, taps):
    h = taps // 2
    t = 2 * h + taps % 2
    i = np.arange(-h, h + 1, dtype=float)
    w = (0.35875 + 0.48829 * np.cos(2 * np.pi * i / t) + 0.14128 * np.cos(4 * np.pi * i / t)
         + 0.01168 * np.cos(6 * np.pi * i / t))
    c = np.where(i == 0, 2 * cutoff / fs,
                 np.sin(2 * np.pi * cutoff * i / fs) / (np.pi * np.where(i == 0, 1, i))) * w
    return i, c


def main():
    fs, cutoff, taps = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    i, c = design(fs, cutoff, taps)
    out = []
    for f in map(float, sys.argv[4:]):
        out.append(20 * np.log10(abs(np.sum(c * np.exp(-2j * np.pi * f * i / fs)))))
    print(" ".join("%.6f" % v for v in out))


if __name__ == "__main__":
    main()
