"""Spectra of one-bit streams for the DSD checks.

bits_spectrum(path, skip): the bytes of one channel, most significant bit
first (the earliest sample in bit 7), as +-1; the first `skip` samples
dropped; a 4-term Blackman-Harris window (periodic) over the largest
power-of-two stretch. Returns (power spectrum of the rfft, n, window)."""
import numpy as np
from scipy.signal.windows import blackmanharris


def bits_spectrum(path, skip):
    b = np.unpackbits(np.fromfile(path, dtype=np.uint8)).astype(np.float64) * 2.0 - 1.0
    x = b[skip:]
    n = 1 << int(np.floor(np.log2(len(x))))
    x = x[:n]
    w = blackmanharris(n, sym=False)
    return np.abs(np.fft.rfft(x * w)) ** 2, n, w
