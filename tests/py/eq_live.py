#!/usr/bin/python3
"""Level of one sine in segments of a captured stereo float32 stream.

argv: capture (raw float32, interleaved L R), rate, sine frequency, then
pairs of segment start and length in frames. Prints per segment the left
channel's level in dB at the sine (Hann window, amplitude-corrected) and
whether every sample of the capture is finite (1) or not (0)."""
import sys
import numpy as np

data = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 2)
fs = float(sys.argv[2])
f0 = float(sys.argv[3])
segs = [int(v) for v in sys.argv[4:]]
out = []
for start, n in zip(segs[0::2], segs[1::2]):
    x = data[start:start + n, 0].astype(np.float64)
    w = np.hanning(n)
    spec = np.abs(np.fft.rfft(x * w)) * 2.0 / w.sum()
    k = int(round(f0 * n / fs))
    amp = spec[max(k - 2, 0):k + 3].max()
    out.append("%.6f" % (20 * np.log10(amp)))
out.append("1" if np.all(np.isfinite(data)) else "0")
print(" ".join(out))
