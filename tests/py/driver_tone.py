#!/usr/bin/python3
"""Level and in-band SINAD of a tone in an audio file, decoded by ffmpeg.

usage: driver_tone.py FILE FREQ[,FREQ_RIGHT] [SKIP_SECONDS] [LEN_SECONDS]
(the right channel is analysed at FREQ_RIGHT when given)
prints: rate frames level_left_dB level_right_dB sinad_left_dB sinad_right_dB
Levels are the tone's peak amplitude relative to full scale (1.0); SINAD is
the tone's power over everything else from 20 Hz to 20 kHz (4-term
Blackman-Harris window, DC and the tone's main lobe excluded from the rest).
"""
import json
import subprocess
import sys

import numpy as np


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels", "-of", "json", path],
                         check=True, capture_output=True).stdout
    s = json.loads(out)["streams"][0]
    return int(s["sample_rate"]), int(s["channels"])


def decode(path):
    rate, ch = probe(path)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f64le", "-acodec",
                          "pcm_f64le", "-"], check=True, capture_output=True).stdout
    x = np.frombuffer(raw, dtype="<f8").reshape(-1, ch)
    return rate, x


def bh4(n):
    k = np.arange(n) / n
    return (0.35875 - 0.48829 * np.cos(2 * np.pi * k) + 0.14128 * np.cos(4 * np.pi * k)
            - 0.01168 * np.cos(6 * np.pi * k))


def analyse(x, rate, freq):
    n = len(x)
    w = bh4(n)
    bins = np.fft.rfft(x * w)
    p = np.abs(bins) ** 2
    f = np.fft.rfftfreq(n, 1.0 / rate)
    df = rate / n
    lobe = 6 * df
    tone = np.abs(f - freq) <= lobe
    band = (f >= 20.0) & (f <= 20000.0) & ~tone
    sig = p[tone].sum()
    rest = p[band].sum()
    # The amplitude against a unit sine analysed the same way.
    ref = np.sin(2 * np.pi * freq * np.arange(n) / rate)
    pref = np.abs(np.fft.rfft(ref * w)) ** 2
    amp = np.sqrt(sig / pref[tone].sum())
    sinad = 10 * np.log10(sig / rest) if rest > 0 else 400.0
    return 20 * np.log10(max(amp, 1e-30)), sinad


def main():
    path = sys.argv[1]
    freqs = [float(f) for f in sys.argv[2].split(",")]
    skip = float(sys.argv[3]) if len(sys.argv) > 3 else 0.1
    length = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
    rate, x = decode(path)
    a = int(skip * rate)
    b = len(x) - a if length <= 0 else a + int(length * rate)
    seg = x[a:b]
    out = [rate, len(x)]
    levels, sinads = [], []
    for c in range(min(2, x.shape[1])):
        lv, sn = analyse(seg[:, c], rate, freqs[min(c, len(freqs) - 1)])
        levels.append(lv)
        sinads.append(sn)
    if len(levels) == 1:
        levels.append(levels[0])
        sinads.append(sinads[0])
    print(" ".join(str(v) for v in out + levels + sinads))


if __name__ == "__main__":
    main()
