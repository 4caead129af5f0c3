#!/usr/bin/python3
"""Seed inputs for fuzz_pack, made from the sample set that make_samples writes.

make_pack_seeds.py SAMPLES CORPUS writes CORPUS/fuzz_pack: the sample pictures and frames as BMP
files (8 and 4 bits, bottom-up and top-down, 40- and 124-byte headers) and PNG files (every
filter type, IDAT in pieces), behind fuzz_pack.cpp's selector byte.
"""
import os
import struct
import sys
import zlib

DGT, SPP, TTR_W, BTE = range(4)
QUANTIZE, LIKE, NAMED_PNG = 4, 8, 16


def read(path):
    with open(path, "rb") as f:
        return f.read()


def colours(entries):
    """(red, green, blue) of 15-bit big-endian entries, as the converter widens them."""
    out = []
    for i in range(0, len(entries) - 1, 2):
        v = entries[i] << 8 | entries[i + 1]
        out.append(((v & 31) * 255 // 31, (v >> 5 & 31) * 255 // 31, (v >> 10 & 31) * 255 // 31))
    return out


def rows_of(pixels, width, height, bits):
    stride = (width * bits + 7) // 8
    rows = []
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            p = pixels[y * width + x]
            if bits == 8:
                row[x] = p
            else:
                row[x // 2] |= p if x % 2 else p << 4
        rows.append(bytes(row))
    return rows


def bmp(width, height, bits, table, pixels, info=40, top_down=False):
    padded = (width * bits + 31) // 32 * 4
    rows = [r.ljust(padded, b"\0") for r in rows_of(pixels, width, height, bits)]
    if not top_down:
        rows.reverse()
    offset = 14 + info + 4 * len(table)
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    core = struct.pack("<IiiHHIIiiII", info, width, -height if top_down else height, 1, bits, 0,
                       len(data), 0, 0, len(table), 0)
    return header + core.ljust(info, b"\0") + b"".join(bytes((b, g, r, 0)) for r, g, b in table) + data


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, bits, table, pixels):
    raw = b""
    previous = None
    for y, row in enumerate(rows_of(pixels, width, height, bits)):
        kind = y % 5
        out = bytearray()
        for i, byte in enumerate(row):
            a = row[i - 1] if i else 0
            up = previous[i] if previous else 0
            c = previous[i - 1] if previous and i else 0
            p = a + up - c
            paeth = a if abs(p - a) <= abs(p - up) and abs(p - a) <= abs(p - c) else up if abs(p - up) <= abs(p - c) else c
            out.append((byte - (0, a, up, (a + up) // 2, paeth)[kind]) & 255)
        raw += bytes([kind]) + bytes(out)
        previous = row
    stream = zlib.compress(raw, 9)
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, 3, 0, 0, 0))
    body += chunk(b"PLTE", b"".join(bytes(c) for c in table)) + chunk(b"tRNS", b"\0")
    for at in range(0, len(stream), 4000):
        body += chunk(b"IDAT", stream[at:at + 4000])
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")


def main(samples, corpus):
    directory = os.path.join(corpus, "fuzz_pack")
    os.makedirs(directory, exist_ok=True)
    seeds = {}
    tiny = read(os.path.join(samples, "TINY.DGT"))
    width, height = struct.unpack(">HH", tiny[2:6])
    table = colours(tiny[6:518])
    seeds["dgt-bmp"] = bytes([DGT]) + bmp(width, height, 8, table, tiny[518:])
    seeds["dgt-bmp-v5-top-down-like"] = bytes([DGT | LIKE]) + bmp(width, height, 8, table[:200], tiny[518:], 124, True)
    seeds["dgt-png-quantize"] = bytes([DGT | QUANTIZE | NAMED_PNG]) + png(width, height, 8, table, tiny[518:])
    scene = read(os.path.join(samples, "SCENE.SPP"))
    seeds["spp-bmp"] = bytes([SPP]) + bmp(192, 128, 8, colours(scene[:512]), scene[512:])
    seeds["spp-png-like"] = bytes([SPP | LIKE | NAMED_PNG]) + png(192, 128, 8, colours(scene[:512]), scene[512:])
    ttr = read(os.path.join(samples, "TTR_W.SPR"))
    nibbles = bytes(n for b in ttr[:2880] for n in (b >> 4, b & 15))
    ttr_table = colours(read(os.path.join(samples, "TTR_W.PAL"))[:32])
    seeds["ttr_w-bmp4"] = bytes([TTR_W]) + bmp(120, 48, 4, ttr_table, nibbles)
    seeds["ttr_w-bmp8-like"] = bytes([TTR_W | LIKE]) + bmp(120, 48, 8, ttr_table, nibbles)
    seeds["ttr_w-png4"] = bytes([TTR_W | NAMED_PNG]) + png(120, 48, 4, ttr_table, nibbles)
    bte = read(os.path.join(samples, "BTE.SPR"))
    bte_table = colours(read(os.path.join(samples, "BTE.PAL")))
    seeds["bte-bmp"] = bytes([BTE]) + bmp(104, 96, 8, bte_table, bte[:9984])
    seeds["bte-png-like"] = bytes([BTE | LIKE | NAMED_PNG]) + png(104, 96, 8, bte_table, bte[:9984])
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
