#!/usr/bin/python3
"""Measures tones in rate-converter outputs and computes the designed
response of the converter's filter independently.

Manifest lines: "file start len fsOut lcm up cutoff taps amp  fOut fSrc  fOut fSrc ..."
  file     float64 samples of one output lane
  start,len  the stretch to measure (past the filter's transients)
  the filter: 4-term Blackman-Harris windowed sinc at the lcm rate, 2h+1
  coefficients (h = taps // 2), times up (restoring the zero-stuffing loss)
  amp      amplitude of the source tone
  then pairs: an output frequency to measure and the source-domain
  frequency whose designed response predicts it.
For each line prints pairs "measuredDb designedDb", one pair per component:
measured = 20 log10(fitted amplitude / amp), designed = 20 log10(|H(fSrc)|),
H the DTFT of the coefficients at the lcm rate divided by up... times up,
that is the gain the converter gives a source tone."""
import sys
import numpy as np


def design(lcm, cutoff, taps, up):
    h = taps // 2
    T = 2 * h + (taps % 2)
    i = np.arange(-h, h + 1, dtype=np.float64)
    w = (0.35875 + 0.48829 * np.cos(2 * np.pi * i / T) + 0.14128 * np.cos(4 * np.pi * i / T)
         + 0.01168 * np.cos(6 * np.pi * i / T))
    c = np.where(i == 0, 2.0 * up * cutoff / lcm,
                 np.sin(2 * np.pi * cutoff * i / lcm) * up / (np.pi * np.where(i == 0, 1, i)) * w)
    return i, c


def response(i, c, f, lcm, up):
    # Zero stuffing divides a tone's level by up; the coefficients carry up.
    return abs(np.sum(c * np.exp(-2j * np.pi * f * i / lcm))) / up


for line in open(sys.argv[1]):
    v = line.split()
    if not v:
        continue
    path = v[0]
    start, length = int(v[1]), int(v[2])
    fs, lcm, up, cutoff, taps, amp = float(v[3]), float(v[4]), int(v[5]), float(v[6]), int(v[7]), float(v[8])
    comps = [(float(v[k]), float(v[k + 1])) for k in range(9, len(v), 2)]
    y = np.fromfile(path, dtype="<f8")[start:start + length]
    n = np.arange(start, start + length, dtype=np.float64)
    cols = [np.ones_like(n)]
    for fo, _ in comps:
        cols += [np.sin(2 * np.pi * fo * n / fs), np.cos(2 * np.pi * fo * n / fs)]
    A = np.stack(cols, axis=1)
    coef, *_ = np.linalg.lstsq(A, y, rcond=None)
    i, c = design(lcm, cutoff, taps, up)
    out = []
    for k, (fo, fsrc) in enumerate(comps):
        a = np.hypot(coef[1 + 2 * k], coef[2 + 2 * k])
        out.append("%.6f %.6f" % (20 * np.log10(max(a, 1e-300) / amp),
                                  20 * np.log10(max(response(i, c, fsrc, lcm, up), 1e-300))))
    print(" ".join(out))
