# Compares a device's capture with the file that was played, sample for
# sample, with numpy only (no code of the program).
import numpy as np

from capture_readers import read_wav


def compare_pcm(src_path, cap_path, skip):
    """Finds the source WAV's samples in the captured WAV and compares them.

    The capture's first two channels are brought down to the source's bit
    depth; 64 frames from the middle of the source must appear exactly once
    in it (the alignment). From `skip` seconds into the file (past the
    fade-in) to its end every frame must match; after the end the capture
    must be silent. Returns a dict: rate (the capture's), hits, and with one
    hit also compared, mismatches, first_mismatch (frame of the file, -1 for
    none), tail_nonzero and head_nonzero_before (samples before the file).
    """
    rate, bits, s = read_wav(src_path)
    crate, cbits, c = read_wav(cap_path)
    out = {'rate': crate}
    c = c[:, :2] >> (cbits - bits)
    n0 = len(s) // 2
    pat = s[n0:n0 + 64, 0]
    win = np.lib.stride_tricks.sliding_window_view(c[:, 0], 64)
    hits = np.nonzero((win == pat).all(axis=1))[0]
    out['hits'] = len(hits)
    if len(hits) == 1:
        d = int(hits[0]) - n0
        k = int(rate * skip)
        seg = c[d + k:d + len(s)]
        out['compared'] = int(len(seg))
        bad = np.nonzero((seg != s[k:k + len(seg)]).any(axis=1))[0]
        out['mismatches'] = int(len(bad))
        out['first_mismatch'] = int(bad[0]) + k if len(bad) else -1
        out['tail_nonzero'] = int(np.count_nonzero(c[d + len(s):]))
        out['head_nonzero_before'] = int(np.count_nonzero(c[:max(d, 0)]))
    return out


def bit_hits(src_bits, cap_bits, start, length):
    """Bit offsets in `cap_bits` where src_bits[start:start + length] stands
    unchanged (length a multiple of 8; both arrays of 0/1 in time order)."""
    pat = np.packbits(src_bits[start:start + length])
    hits = []
    for shift in range(8):
        bb = np.packbits(cap_bits[shift:shift + ((len(cap_bits) - shift) // 8) * 8])
        win = np.lib.stride_tricks.sliding_window_view(bb, len(pat))
        for h in np.nonzero((win == pat).all(axis=1))[0]:
            hits.append(int(h) * 8 + shift)
    return hits
