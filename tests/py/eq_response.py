#!/usr/bin/python3
"""Analytic magnitude (dB) of EQ bands, computed from the Audio EQ Cookbook
formulas with scipy.signal.freqz.

Input file: one case per line, "type gainDB freqHz q fs ftest" (type 1 = low
shelf whose alpha is sin(w)/Q, anything else = peaking). The design
frequency is min(freqHz, 0.49 fs). Prints one dB value per case."""
import sys
import numpy as np
from scipy.signal import freqz


def band(typ, g, f, q, fs):
    f = min(f, 0.49 * fs)
    A = 10.0 ** (g / 40.0)
    w0 = 2 * np.pi * f / fs
    if typ == 1:
        alpha = np.sin(w0) / q          # twice the cookbook's alpha for this Q
        c = np.cos(w0)
        sA = np.sqrt(A)
        b = [A * ((A + 1) - (A - 1) * c + 2 * sA * alpha),
             2 * A * ((A - 1) - (A + 1) * c),
             A * ((A + 1) - (A - 1) * c - 2 * sA * alpha)]
        a = [(A + 1) + (A - 1) * c + 2 * sA * alpha,
             -2 * ((A - 1) + (A + 1) * c),
             (A + 1) + (A - 1) * c - 2 * sA * alpha]
    else:
        alpha = np.sin(w0) / (2 * q)
        b = [1 + alpha * A, -2 * np.cos(w0), 1 - alpha * A]
        a = [1 + alpha / A, -2 * np.cos(w0), 1 - alpha / A]
    return np.array(b), np.array(a)


def main():
    for line in open(sys.argv[1]):
        v = line.split()
        if not v:
            continue
        typ, g, f, q, fs, ft = int(v[0]), *map(float, v[1:])
        b, a = band(typ, g, f, q, fs)
        _, h = freqz(b, a, worN=[2 * np.pi * ft / fs])
        print("%.12f" % (20 * np.log10(abs(h[0]))))


main()
