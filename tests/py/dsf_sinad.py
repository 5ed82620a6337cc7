# SINAD of a tone in a DSF file decoded by ffmpeg (the program's own
# readers are not used): ffmpeg turns the one-bit stream into 64-bit float
# PCM at its decimated rate; after `skip` seconds the largest power-of-two
# stretch of the left channel is windowed (4-term Blackman-Harris, periodic);
# the power within +-8 bins of f0 is the signal, everything else in
# 20 Hz .. 20 kHz (harmonics included) the noise and distortion.
import subprocess

import numpy as np
from scipy.signal.windows import blackmanharris


def dsf_sinad(path, f0, skip):
    """(rate, frames decoded, length analysed, SINAD in dB) of the DSF file."""
    pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'f64le', '-acodec', 'pcm_f64le', '-'],
                         check=True, capture_output=True).stdout
    rate = int(subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=sample_rate', '-of', 'csv=p=0',
                               path], check=True, capture_output=True, text=True).stdout.strip())
    x = np.frombuffer(pcm, dtype='<f8').reshape(-1, 2)
    frames = len(x)
    x = x[int(rate * skip):, 0]
    n = 1 << int(np.floor(np.log2(len(x))))
    x = x[:n]
    X = np.abs(np.fft.rfft(x * blackmanharris(n, sym=False))) ** 2
    f = np.arange(len(X)) * rate / n
    k0 = int(round(f0 * n / rate))
    sig = X[k0 - 8:k0 + 9].sum()
    band = (f >= 20.0) & (f <= 20000.0)
    band[k0 - 8:k0 + 9] = False
    return rate, frames, n, 10 * np.log10(sig / X[band].sum())
