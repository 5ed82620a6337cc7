#!/usr/bin/python3
"""In-band SNR of one-bit streams.

Arguments: rate f0 skip file [file ...]. Each file holds the bytes of one
channel, most significant bit first (the earliest sample in bit 7). The
bits become +-1; the first `skip` samples are dropped; a 4-term
Blackman-Harris window (periodic) over the largest power-of-two stretch;
the power within +-8 bins of f0 is the signal, the rest of 20 Hz .. 20 kHz
(harmonics included) the noise. Give f0 on a bin centre of that stretch:
the window's spectrum then ends 3 bins from the tone, and its sidelobes
(-92 dB) do not leak into the band as noise. Prints one SNR in dB per file."""
import sys
import numpy as np
from onebit import bits_spectrum

rate, f0, skip = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
for path in sys.argv[4:]:
    X, n, _ = bits_spectrum(path, skip)
    f = np.arange(len(X)) * rate / n
    k0 = int(round(f0 * n / rate))
    sig = X[k0 - 8:k0 + 9].sum()
    band = (f >= 20.0) & (f <= 20000.0)
    band[k0 - 8:k0 + 9] = False
    noise = X[band].sum()
    print("%.3f" % (10 * np.log10(sig / noise)))
