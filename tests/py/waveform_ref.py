# Reference waveform overview for the view tests, with numpy only: a 16-bit
# stereo WAV written from two float channels, and the peaks the overview
# must show. A finest point is the max (never below 0) and min (never above
# 0) of its stretch of frames, scaled as the view scales 16-bit PCM (0.8);
# a coarse point is the extreme of its group of finest points.
import wave

import numpy as np


def write_pcm16(path, left, right):
    """Writes the two channels (floats, full scale 1.0) as 48 kHz 16-bit stereo; returns the samples."""
    pcm = np.clip(np.round(np.stack([left, right], 1) * 32767), -32768, 32767).astype('<i2')
    w = wave.open(path, 'wb')
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(pcm.tobytes())
    w.close()
    return pcm


def finest_peaks(pcm, points):
    """(max, min) arrays of points x 2 over the samples' stretches."""
    frames = len(pcm)
    x = pcm.astype(np.float64) * (1.0 / 32768.0) * 0.8
    per = -(-frames // points)
    fmax = np.zeros((points, 2)); fmin = np.zeros((points, 2))
    for p in range(points):
        s = p * frames // points
        seg = x[s:min(s + per, frames)]
        if len(seg):
            fmax[p] = np.maximum(seg.max(0), 0.0)
            fmin[p] = np.minimum(seg.min(0), 0.0)
    return fmax, fmin


def coarse_peaks(fmax, fmin, count):
    """(max, min) arrays of count x 2: each the extreme of its group of finest points."""
    r = len(fmax) // count
    return (np.maximum(fmax[:count * r].reshape(count, r, 2).max(1), 0.0),
            np.minimum(fmin[:count * r].reshape(count, r, 2).min(1), 0.0))
