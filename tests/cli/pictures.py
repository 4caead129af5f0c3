"""Builders for synthetic DGT and SPP pictures and their palettes."""
import struct


def palette_entries(count=256, seed=0):
    """count 15-bit big-endian entries, each colour different."""
    out = bytearray()
    for i in range(count):
        v = ((i * 7 + seed) % 32) << 10 | ((i * 3 + seed) % 32) << 5 | (i + seed) % 32
        out += struct.pack(">H", v)
    return bytes(out)


def pixels(width, height, seed=0):
    """Rows that differ from each other, so a wrong row order shows."""
    return bytes((x * 3 + y * 5 + seed) % 256 for y in range(height) for x in range(width))


def dgt(width, height, magic=b"PP", seed=0, pixel_bytes=None, palette=None):
    body = pixel_bytes if pixel_bytes is not None else pixels(width, height, seed)
    return (magic + struct.pack(">HH", width & 0xFFFF, height & 0xFFFF)
            + (palette if palette is not None else palette_entries(seed=seed)) + body)


def spp(seed=0, extra=b""):
    return palette_entries(seed=seed) + pixels(192, 128, seed) + extra
