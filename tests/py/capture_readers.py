# Independent readers for what the tests compare: a WAV file's integer
# samples and a DSF file's bits, with numpy only (no code of the program).
import numpy as np


def read_wav(path):
    """(rate, bits, samples as int64 frames x channels) of a PCM WAV file."""
    b = open(path, 'rb').read()
    assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', 'not a WAV file'
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]
        size = int.from_bytes(b[pos + 4:pos + 8], 'little')
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = body
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    ch = int.from_bytes(fmt[2:4], 'little')
    rate = int.from_bytes(fmt[4:8], 'little')
    bits = int.from_bytes(fmt[14:16], 'little')
    sb = bits // 8
    n = len(data) // (sb * ch)
    raw = np.frombuffer(data[:n * sb * ch], dtype=np.uint8).reshape(-1, sb).astype(np.int64)
    v = np.zeros(raw.shape[0], dtype=np.int64)
    for i in range(sb):
        v |= raw[:, i] << (8 * i)
    v = np.where(v >= (1 << (bits - 1)), v - (1 << bits), v)
    return rate, bits, v.reshape(-1, ch)


def read_dsf(path):
    """(rate, [bits of each channel as uint8 0/1, in time order]) of a DSF file."""
    b = open(path, 'rb').read()
    assert b[:4] == b'DSD ', 'not a DSF file'
    fmt = b[28:28 + 52]
    ch = int.from_bytes(fmt[24:28], 'little')
    rate = int.from_bytes(fmt[28:32], 'little')
    count = int.from_bytes(fmt[36:44], 'little')
    block = int.from_bytes(fmt[44:48], 'little')
    d = 28 + 52
    size = int.from_bytes(b[d + 4:d + 12], 'little') - 12
    data = np.frombuffer(b[d + 12:d + 12 + size], dtype=np.uint8)
    blocks = data[:len(data) // (ch * block) * ch * block].reshape(-1, ch, block)
    return rate, [np.unpackbits(blocks[:, c, :].reshape(-1), bitorder='little')[:count] for c in range(ch)]
