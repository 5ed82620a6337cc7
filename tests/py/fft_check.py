#!/usr/bin/python3
"""Checks forward transforms against numpy.fft.

Arguments: a folder holding, for each size n, in_<n>.bin (n stereo pairs of
float64, interleaved left/right) and out_<n>.bin (n pairs of re, then n pairs
of im). Prints, per size, "n maxerr" with maxerr the largest
|X - numpy| / (sqrt(n) * rms(x)) over both lanes."""
import glob
import os
import sys
import numpy as np

d = sys.argv[1]
for path in sorted(glob.glob(os.path.join(d, "in_*.bin")), key=lambda p: int(p[p.rindex("_") + 1:-4])):
    n = int(path[path.rindex("_") + 1:-4])
    x = np.fromfile(path, dtype="<f8").reshape(n, 2)
    y = np.fromfile(os.path.join(d, "out_%d.bin" % n), dtype="<f8").reshape(2, n, 2)
    worst = 0.0
    for lane in range(2):
        want = np.fft.fft(x[:, lane])
        got = y[0, :, lane] + 1j * y[1, :, lane]
        scale = np.sqrt(n) * max(np.sqrt(np.mean(x[:, lane] ** 2)), 1e-300)
        worst = max(worst, float(np.max(np.abs(got - want))) / scale)
    print(n, "%.3e" % worst)
