#!/usr/bin/python3
"""Seed inputs for the fuzz targets, made from the sample set that make_samples writes.

make_seeds.py SAMPLES CORPUS writes CORPUS/fuzz_pictures, CORPUS/fuzz_sheets, CORPUS/fuzz_paths and
CORPUS/fuzz_images. The input layouts are those that the targets' own comments describe. The disk
images are FAT volumes made by mkfs.fat and filled by mcopy and mmd (dosfstools, mtools), wrapped in
each container; without those tools fuzz_images gets no seeds.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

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
    targets = {t: os.path.join(corpus, t) for t in ("fuzz_pictures", "fuzz_sheets", "fuzz_paths", "fuzz_images")}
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
    image_seeds(samples, targets["fuzz_images"])


# ---- Disk images ----

# The largest image seed, kept under the fuzz target's max_len: volumes are cut after their files.
IMAGE_SEED_MAX = 400000
IMAGE_FILES = ["README.TXT", "BTE.PAL", "BTE.SPR", "SSCCH.PAL", "MEDIUM.DGT"]
IMAGE_SUBDIR_FILES = ["SATCHA.PAL", "SHO_SP.PAL"]


def tool(name):
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    return shutil.which(name, path=path)


def make_volume(work, samples, options, kilobytes, subdir=True):
    """A FAT volume made by mkfs.fat and filled with a few samples; its bytes."""
    path = os.path.join(work, "volume")
    if os.path.exists(path):
        os.remove(path)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    subprocess.run([tool("mkfs.fat"), "-C", *options.split(), path, str(kilobytes)], **quiet)
    for name in IMAGE_FILES:
        subprocess.run([tool("mcopy"), "-i", path, os.path.join(samples, name), "::" + name], **quiet)
    if subdir:
        subprocess.run([tool("mmd"), "-i", path, "::DATA"], **quiet)
        for name in IMAGE_SUBDIR_FILES:
            subprocess.run([tool("mcopy"), "-i", path, os.path.join(samples, name), "::DATA/" + name], **quiet)
    return read(path)


def used_length(volume):
    """Where the volume's last nonzero byte ends, rounded up to 4 KB."""
    end = len(volume.rstrip(b"\0"))
    return min(len(volume), (end + 4095) // 4096 * 4096)


def geometry_header(kind, data, sector, sectors, heads, cylinders):
    return struct.pack("<8I", 0, kind, 4096, data, sector, sectors, heads, cylinders).ljust(4096, b"\0")


def nhd_header(sector, sectors, heads, cylinders):
    h = bytearray(512)
    h[0:14] = b"T98HDDIMAGE.R0"
    struct.pack_into("<IIHHH", h, 0x110, 512, cylinders, heads, sectors, sector)
    return bytes(h)


def pc98_table(starts):
    """The IPL sector and the partition table: an entry for each start cylinder."""
    b = bytearray(1024)
    b[4:8] = b"IPL1"
    for i, cylinder in enumerate(starts):
        e = 512 + 32 * i
        b[e:e + 2] = b"\xa0\xa1"
        struct.pack_into("<BBHBBH", b, e + 8, 0, 0, cylinder, 0, 0, cylinder + 100)
        b[e + 16:e + 32] = b"MS-DOS 6.20     "
    return bytes(b)


def d88_disk(volume, sector, sectors, tracks, step):
    """A D88 disk of the volume's first tracks, sectors interleaved by step."""
    n = {256: 1, 512: 2, 1024: 3}[sector]
    header = bytearray(0x2B0)
    header[0:4] = b"KELP"
    header[0x1B] = 0x20 if sector == 1024 else 0x10
    body = bytearray()
    order = [(i * step) % sectors for i in range(sectors)]
    for t in range(tracks):
        struct.pack_into("<I", header, 0x20 + 4 * t, 0x2B0 + len(body))
        for r in order:
            at = (t * sectors + r) * sector
            body += struct.pack("<BBBBHBBB5xH", t // 2, t % 2, r + 1, n, sectors, 0, 0, 0, sector)
            body += volume[at:at + sector].ljust(sector, b"\0")
    struct.pack_into("<I", header, 0x1C, 0x2B0 + len(body))
    return bytes(header + body)


def image_seeds(samples, directory):
    if not all(tool(t) for t in ("mkfs.fat", "mcopy", "mmd")):
        print("make_seeds.py: no mkfs.fat or mtools (dosfstools, mtools): fuzz_images has no seeds")
        return
    with tempfile.TemporaryDirectory() as work:
        seeds = {}
        floppy = make_volume(work, samples, "-S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8", 1232)
        cut = floppy[:used_length(floppy)]
        seeds["raw-2hd"] = cut
        seeds["fdi-2hd"] = geometry_header(0x90, len(floppy), 1024, 8, 2, 77) + cut
        no_bpb = cut[:3] + bytes(59) + cut[62:]
        seeds["fdi-2hd-no-bpb"] = geometry_header(0x90, len(floppy), 1024, 8, 2, 77) + no_bpb
        tracks = (len(cut) + 8191) // 8192
        seeds["d88-2hd"] = d88_disk(floppy, 1024, 8, tracks, 3)
        seeds["d88-two-disks"] = d88_disk(floppy, 1024, 8, tracks, 1) + d88_disk(no_bpb, 1024, 8, tracks, 5)
        small = make_volume(work, samples, "-S 512 -F 12 -M 0xF9 -g 2/9", 720, subdir=False)
        seeds["raw-720k"] = small[:used_length(small)]
        # Hard disks: 8 heads, 17 sectors of 512 bytes; volumes at cylinder 1 and after.
        cylinder = 8 * 17 * 512
        fat16 = make_volume(work, samples, "-S 512 -s 1 -F 16 -h 136 -g 8/17", 4096)
        fat12 = make_volume(work, samples, "-S 512 -s 1 -F 12 -h 136 -g 8/17", 1900, subdir=False)
        a, b = fat16[:used_length(fat16)], fat12[:used_length(fat12)]
        second = 1 + (len(a) + cylinder - 1) // cylinder
        disk = pc98_table([1, second]).ljust(cylinder, b"\0") + a.ljust((second - 1) * cylinder, b"\0") + b
        cylinders = (len(disk) + cylinder - 1) // cylinder
        seeds["hdi-two-partitions"] = geometry_header(0, cylinders * cylinder, 512, 17, 8, cylinders) + disk
        one = pc98_table([1]).ljust(cylinder, b"\0") + b
        seeds["nhd-fat12"] = nhd_header(512, 17, 8, 2 + len(b) // cylinder) + one
        mbr = bytearray(512)
        mbr[446:462] = struct.pack("<B3xBxxxII", 0x80, 0x06, 63, 8000)
        mbr[510:512] = b"\x55\xaa"
        seeds["raw-mbr-fat16"] = bytes(mbr).ljust(63 * 512, b"\0") + a
        seeds["raw-fat16"] = a
        fat32 = make_volume(work, samples, "-S 512 -s 1 -f 1 -F 32", 34000)
        seeds["raw-fat32"] = fat32[:used_length(fat32)]
    for name, data in seeds.items():
        if len(data) <= IMAGE_SEED_MAX:
            write(directory, name, data)
        else:
            print(f"make_seeds.py: the {name} seed is {len(data)} bytes, more than {IMAGE_SEED_MAX}: left out")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_seeds.py SAMPLES CORPUS")
    main(sys.argv[1], sys.argv[2])
