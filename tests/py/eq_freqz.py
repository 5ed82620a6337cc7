#!/usr/bin/python3
"""Magnitude responses (dB) of biquads given by their coefficients, evaluated
with scipy.signal.freqz.

argv[1]: one band per line, "fs c0 c1 c2 c3 c4" with c0 = -a1/a0, c1 = -a2/a0,
c2 = b0/a0, c3 = b1/a0, c4 = b2/a0. argv[2]: one frequency in Hz per line.
Prints one line per band: the dB value at every frequency."""
import sys
import numpy as np
from scipy.signal import freqz

freqs = np.array([float(l) for l in open(sys.argv[2]) if l.strip()])
for line in open(sys.argv[1]):
    v = [float(x) for x in line.split()]
    if not v:
        continue
    fs, c0, c1, c2, c3, c4 = v
    _, h = freqz([c2, c3, c4], [1.0, -c0, -c1], worN=freqs, fs=fs)
    print(" ".join("%.12f" % x for x in 20 * np.log10(np.abs(h))))
