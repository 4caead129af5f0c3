#!/usr/bin/python3
"""Seed inputs for the fuzz targets, made from the sample set that make_samples writes.

make_seeds.py SAMPLES CORPUS writes CORPUS/fuzz_pictures, CORPUS/fuzz_sheets and CORPUS/fuzz_paths.
The input layouts are those that the targets' own comments describe.
"""
import os
import sys

# The sheet rows of the dispatch table, in its order: (name, prefix length or 0 for the whole name).
SHEET_ROWS = [
    ("rnk_sp", 0), ("sho_sp", 0), ("sscch", 5), ("ttr_w", 0), ("ttl_sp", 0), ("bte", 3),
    ("btr", 3), ("btch", 4), ("sdacha0", 0), ("sdacht0", 0), ("sdachy0", 0),
    ("satcha0", 0), ("satcha1", 0), ("satcha2", 0), ("satchb0", 0), ("satchb1", 0),
    ("satchb2", 0), ("satchh0", 0), ("satchh2", 0), ("satchh1", 0), ("satcht0", 0),
    ("satcht1", 0), ("satcht2", 0), ("satchy0", 0), ("satchy1", 0), ("satchy2", 0),
]

PATHS = [
    b"data/SATCHA0.SPR\0out",
    b"C:\\PICS\\TITLE.DGT\0A:",
    b"  pics/*.*\0A:\\",
    b"sscch012.spr\0.",
    b"README.TXT\0out\\",
    b"\x83\x5c\x83\x5c/BTCH1.SPR\0\x83\x5c",         # Shift-JIS with 0x5C trail bytes
    "出力/TINY.DGT\0出力".encode("utf-8"),          # UTF-8 names, as a POSIX host has them
    "画像\\ttl_sp.SPR\0画像/".encode("utf-8"),
    b"A:" + b"d/" * 60 + b"RNK_SP.SPR\0" + b"o/" * 40,
    b"long.extension.name.dgt\0ABC:",
]


def sheet_row(base):
    for index, (name, prefix) in enumerate(SHEET_ROWS):
        if (prefix and base.lower().startswith(name)) or (not prefix and base.lower() == name):
            return index
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main(samples, corpus):
    targets = {t: os.path.join(corpus, t) for t in ("fuzz_pictures", "fuzz_sheets", "fuzz_paths")}
    for d in targets.values():
        os.makedirs(d, exist_ok=True)
    files = {name.upper(): os.path.join(samples, name) for name in os.listdir(samples)}
    palettes = {n[:-4]: p for n, p in files.items() if n.endswith(".PAL")}
    for name, path in sorted(files.items()):
        base, ext = os.path.splitext(name)
        data = read(path)
        if ext in (".DGT", ".SPP"):
            kind = 1 if ext == ".SPP" else 0
            for road in (0, 4):
                write(targets["fuzz_pictures"], f"{base}-{road}", bytes([kind | road << 1]) + data)
        elif ext == ".SPR":
            row = sheet_row(base)
            palette = palettes.get(base) or palettes.get(base + "00")
            if row is None:
                continue
            if palette is None:  # a satch sheet: its stem's palette, any will do for a seed
                palette = next(p for n, p in sorted(palettes.items()) if n.startswith(base[:5]))
            entries = read(palette)
            long_name = 0x40 if len(base) > len(SHEET_ROWS[row][0]) else 0
            flags = 0 | 5 << 3 | long_name
            write(targets["fuzz_sheets"], base,
                  bytes([row, flags, len(entries) // 2 - 1]) + entries + data)
    for i, text in enumerate(PATHS):
        write(targets["fuzz_paths"], f"path-{i}", text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_seeds.py SAMPLES CORPUS")
    main(sys.argv[1], sys.argv[2])
