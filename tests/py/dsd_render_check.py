#!/usr/bin/python3
"""Checks of a captured DSD playback against its source file.

exact SOURCE LANE0 LANE1 [ANCHOR]
    SOURCE is a DSF or DSDIFF file, read here on its own (DSF: 4096-byte
    channel blocks, earliest sample in bit 0; DSDIFF: interleaved bytes,
    earliest sample in bit 7). LANEn holds the captured bytes of one lane,
    earliest sample in bit 7. Per lane: the delay D of the capture against
    the source, found from 8192 source bits at ANCHOR (default: the end of
    the source), then the stretch around it where the capture equals the
    source bit for bit. Prints per lane: D, the first and one past the last
    matched source sample, the source length (samples); D = -1 when the
    anchor's bits are not in the capture.

envelope RATE F0 LANE [LANE ...]
    Level of the tone F0 in the capture, per 1 ms, after a low-pass at
    20 kHz: prints the levels (linear, 1.0 = the 1-bit full scale), one line
    per lane.
"""
import sys
import numpy as np
from scipy.signal import fftconvolve, firwin


def bits_msb(data):
    return np.unpackbits(np.frombuffer(data, dtype=np.uint8))


def read_dsf(path):
    b = open(path, "rb").read()
    assert b[0:4] == b"DSD " and b[28:32] == b"fmt "
    ch = int.from_bytes(b[28 + 24:28 + 28], "little")
    count = int.from_bytes(b[28 + 36:28 + 44], "little")
    block = int.from_bytes(b[28 + 44:28 + 48], "little")
    fmt_size = int.from_bytes(b[32:40], "little")
    d = 28 + fmt_size
    assert b[d:d + 4] == b"data"
    size = int.from_bytes(b[d + 4:d + 12], "little") - 12
    data = np.frombuffer(b[d + 12:d + 12 + size], dtype=np.uint8)
    groups = data.reshape(-1, ch, block)
    lanes = []
    for c in range(ch):
        lane = groups[:, c, :].reshape(-1)
        lanes.append(np.unpackbits(lane, bitorder="little")[:count])
    return lanes


def read_dff(path):
    b = open(path, "rb").read()
    assert b[0:4] == b"FRM8" and b[12:16] == b"DSD "
    pos, ch, data = 16, 2, None
    while pos + 12 <= len(b):
        cid = b[pos:pos + 4]
        size = int.from_bytes(b[pos + 4:pos + 12], "big")
        body = b[pos + 12:pos + 12 + size]
        if cid == b"PROP":
            p = 4
            while p + 12 <= len(body):
                sid = body[p:p + 4]
                ss = int.from_bytes(body[p + 4:p + 12], "big")
                if sid == b"CHNL":
                    ch = int.from_bytes(body[p + 12:p + 14], "big")
                p += 12 + ss + (ss & 1)
        elif cid == b"DSD ":
            data = np.frombuffer(body, dtype=np.uint8)
        pos += 12 + size + (size & 1)
    inter = data[: len(data) // ch * ch].reshape(-1, ch)
    return [np.unpackbits(inter[:, c]) for c in range(ch)]


def exact(src_path, lane_paths, anchor):
    src = read_dff(src_path) if open(src_path, "rb").read(4) == b"FRM8" else read_dsf(src_path)
    out = []
    for c, lp in enumerate(lane_paths):
        s = src[c].astype(np.int8)
        o = bits_msb(open(lp, "rb").read()).astype(np.int8)
        n = len(s)
        k = 8192
        a = anchor if anchor >= 0 else n - k - 64
        win = s[a:a + k].astype(np.float64) * 2 - 1
        corr = fftconvolve(o.astype(np.float64) * 2 - 1, win[::-1], mode="valid")
        at = int(np.argmax(corr))
        if corr[at] < k - 0.5:
            out += [-1, -1, -1, n]
            continue
        delay = at - a
        # the stretch around the anchor where the capture equals the source
        j = a
        while j > 0 and j - 1 + delay >= 0 and o[j - 1 + delay] == s[j - 1]:
            j -= 1
        e = a
        while e < n and e + delay < len(o) and o[e + delay] == s[e]:
            e += 1
        out += [delay, j, e, n]
    print(" ".join(str(v) for v in out))


def envelope(rate, f0, lane_paths):
    # low-pass at 20 kHz and decimate by 32 before measuring
    h = firwin(1023, 20000.0, fs=rate)
    dec = 32
    for lp in lane_paths:
        x = bits_msb(open(lp, "rb").read()).astype(np.float64) * 2 - 1
        y = fftconvolve(x, h, mode="full")[: len(x)][::dec]
        r = rate / dec
        win = int(r / 1000)
        t = np.arange(len(y)) / r
        levels = []
        for w0 in range(0, len(y) - win, win):
            seg = y[w0:w0 + win]
            tt = t[w0:w0 + win]
            a = 2 * np.mean(seg * np.sin(2 * np.pi * f0 * tt))
            b = 2 * np.mean(seg * np.cos(2 * np.pi * f0 * tt))
            levels.append(np.hypot(a, b))
        print(" ".join("%.6f" % v for v in levels))


if __name__ == "__main__":
    if sys.argv[1] == "exact":
        exact(sys.argv[2], sys.argv[3:5], int(sys.argv[5]) if len(sys.argv) > 5 else -1)
    elif sys.argv[1] == "envelope":
        envelope(float(sys.argv[2]), float(sys.argv[3]), sys.argv[4:])
