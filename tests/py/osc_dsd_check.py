#!/usr/bin/python3
"""The oscillator's DSD output against what a stable modulator gives.

Arguments: rate f0 level limit skip file. The file holds the bytes of one
channel, most significant bit first, analysed as onebit.bits_spectrum
does (`skip` samples dropped). Prints two numbers:
  - the fundamental's amplitude in dB against that of the ideal signal, a
    sine of amplitude `level` limited to +-`limit` (1 = the one-bit level);
  - the in-band error in dB against the fundamental: the power of 20 Hz ..
    20 kHz outside +-8 bins of f0 and of its odd harmonics (the limited sine
    has only odd ones). A modulator that overloads falls out of its noise
    shaping and fills the band."""
import sys
import numpy as np
from onebit import bits_spectrum

rate, f0, level, limit, skip = (float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]),
                                float(sys.argv[4]), int(sys.argv[5]))
X, n, w = bits_spectrum(sys.argv[6], skip)
f = np.arange(len(X)) * rate / n
k0 = int(round(f0 * n / rate))
sig = X[k0 - 8:k0 + 9].sum()
amp = np.sqrt(4.0 * sig / (n * np.sum(w * w)))

t = np.arange(65536) * 2 * np.pi / 65536
ideal = np.clip(level * np.sin(t), -limit, limit)
ideal_amp = 2.0 * np.mean(ideal * np.sin(t))

band = (f >= 20.0) & (f <= 20000.0)
h = 1
while h * f0 <= 20000.0 + 8 * rate / n:
    kh = int(round(h * f0 * n / rate))
    band[max(kh - 8, 0):kh + 9] = False
    h += 2
err = X[band].sum()
print("%.4f %.3f" % (20 * np.log10(amp / ideal_amp), 10 * np.log10(err / sig)))
