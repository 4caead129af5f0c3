"""Disk images a stranger may hand over that are slow to read, each converted once with
kelpview -c 'IMG\\*.*' OUT from the directory holding it, with the wall time printed:

  cross-linked  a FAT32 volume of 131,640 clusters of 256 bytes (33.7 MB) whose 4,096 root
                entries share one long chain that comes back to its start: half start at its
                first cluster, half at clusters inside it, and each says it is 2 GB long. Every
                entry's clusters are the whole loop, 33.6 MB, more than expanded memory holds,
                so none is copied there whole: the time is the walks' and the lookups'.
  many entries  a FAT16 volume whose root holds 65,520 entries, each a 4 x 4 DGT picture in a
                cluster of its own.

    /usr/bin/python3 bench/slow_images.py BUILD_DIR [LIMIT_SECONDS] [ENTRIES]

Both images are written here, entry by entry (mcopy would take minutes over 65,520 files). A
run still going after LIMIT_SECONDS (600) is stopped and reported so. ENTRIES (4096) sets the
cross-linked volume's entry count, to compare a slow build on fewer of them.
"""
import array
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
from pictures import dgt  # noqa: E402  (the tests' DGT builder)

END = 0x0FFFFFFF


def entry(name, cluster, size):
    """A 32-byte directory entry of an 8.3 name ("NAME.EXT"), attribute archive."""
    base, _, ext = name.partition(".")
    raw = base.ljust(8).encode("ascii") + ext.ljust(3).encode("ascii")
    return struct.pack("<11sBBBHHHHHHHI", raw, 0x20, 0, 0, 0x5000, 0x5A94, 0x5A94,
                       cluster >> 16, 0x5000, 0x5A94, cluster & 0xFFFF, size)


def boot_sector(sector, per_cluster, reserved, fats, root_entries, total, fat_sectors, fat32,
                root_cluster=2):
    b = bytearray(max(sector, 512))
    b[0:3] = b"\xEB\x58\x90"
    b[3:11] = b"KELPBNCH"
    struct.pack_into("<HBHBH", b, 11, sector, per_cluster, reserved, fats, root_entries)
    b[21] = 0xF8
    if fat32:
        struct.pack_into("<IIHHI", b, 32, total, fat_sectors, 0, 0, root_cluster)
    else:
        struct.pack_into("<HBH", b, 19, total if total < 0x10000 else 0, 0xF8, fat_sectors)
        struct.pack_into("<I", b, 32, total if total >= 0x10000 else 0)
    b[510:512] = b"\x55\xAA"
    return bytes(b[:sector]) if sector < 512 else bytes(b)


def cross_linked_image(path, entries):
    """The FAT32 volume of 256-byte clusters; returns its cluster count."""
    sector, reserved, fats, clusters = 256, 32, 2, 131640
    fat_sectors = ((clusters + 2) * 4 + sector - 1) // sector
    total = reserved + fats * fat_sectors + clusters
    last = clusters + 1
    root_clusters = entries * 32 // sector
    fat = array.array("I", [0]) * (fat_sectors * sector // 4)
    fat[0], fat[1] = 0x0FFFFFF8, END
    for c in range(2, 2 + root_clusters):
        fat[c] = c + 1
    fat[1 + root_clusters] = END
    first = 2 + root_clusters  # the long chain: every cluster after the root, in order, and
    for c in range(first, last):  # back to its first
        fat[c] = c + 1
    fat[last] = first
    step = (last - first) // max(1, entries // 2)
    root = bytearray()
    for i in range(entries):
        start = first if i % 2 == 0 else first + (i // 2) * step
        root += entry("F%05d.DGT" % i, start, 0x80000000)
    data = (reserved + fats * fat_sectors) * sector
    with open(path, "wb") as f:
        f.write(boot_sector(sector, 1, reserved, fats, 0, total, fat_sectors, True))
        for copy in range(fats):
            f.seek((reserved + copy * fat_sectors) * sector)
            f.write(fat.tobytes())
        f.seek(data)
        f.write(root)
        f.truncate(total * sector)
    return clusters


def many_entries_image(path, count):
    """The FAT16 volume of 1 KB clusters; returns the picture its entries hold."""
    sector, per_cluster, reserved, fats = 512, 2, 1, 2
    cluster = sector * per_cluster
    root_entries = (count + 15) // 16 * 16  # whole sectors of entries
    root_sectors = root_entries * 32 // sector
    # At least the 4,085 clusters that make a volume FAT16 whatever the count: with fewer, the
    # volume would be read as FAT12.
    clusters = max(count + 4, 4100)
    fat_sectors = ((clusters + 2) * 2 + sector - 1) // sector
    total = reserved + fats * fat_sectors + root_sectors + clusters * per_cluster
    picture = dgt(4, 4, seed=7)
    fat = array.array("H", [0]) * (fat_sectors * sector // 2)
    fat[0], fat[1] = 0xFFF8, 0xFFFF
    root = bytearray()
    for i in range(count):
        fat[2 + i] = 0xFFFF
        root += entry("P%05d.DGT" % i, 2 + i, len(picture))
    data = (reserved + fats * fat_sectors + root_sectors) * sector
    with open(path, "wb") as f:
        f.write(boot_sector(sector, per_cluster, reserved, fats, root_entries, total, fat_sectors, False))
        for copy in range(fats):
            f.seek((reserved + copy * fat_sectors) * sector)
            f.write(fat.tobytes())
        f.seek((reserved + fats * fat_sectors) * sector)
        f.write(root)
        for i in range(count):
            f.seek(data + i * cluster)
            f.write(picture)
        f.truncate(total * sector)
    return picture


def convert(kelpview, work, limit):
    """Wall seconds of kelpview -c 'IMG\\*.*' out in work, and the files written; None for the
    time when it was stopped at the limit."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, True)
    os.mkdir(out)
    env = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    start = time.perf_counter()
    child = subprocess.Popen([kelpview, "-c", "IMG\\*.*", "out"], cwd=work, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    try:
        _, errors = child.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return None, len(os.listdir(out))
    wall = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("kelpview ended with status %d: %s" % (child.returncode, errors[-500:]))
    return wall, len(os.listdir(out))


def report(label, wall, written, expected, limit):
    if wall is None:
        print("  %-13s still running after %.0f s, stopped (%d files written)" % (label, limit,
                                                                                 written))
        return
    print("  %-13s %9.2f s wall, %d files written%s" % (
        label, wall, written, "" if written == expected else " (NOT the %d expected)" % expected))


def main():
    build = os.path.abspath(sys.argv[1])
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
    entries = int(sys.argv[3]) if len(sys.argv) > 3 else 4096
    kelpview = os.path.join(build, "kelpview")
    work = tempfile.mkdtemp(prefix="kelp-slow-images-")
    try:
        image = os.path.join(work, "IMG")
        clusters = cross_linked_image(image, entries)
        print("  cross-linked: FAT32, %d clusters of 256 bytes (%.1f MB image), %d entries of 2 GB "
              "on one looping chain" % (clusters, os.path.getsize(image) / 1e6, entries))
        # No entry starts with a DGT header: nothing is written.
        wall, written = convert(kelpview, work, limit)
        report("cross-linked", wall, written, 0, limit)

        count = 65520
        many_entries_image(image, count)
        print("  many entries: FAT16, %d entries in the root, each a 4 x 4 DGT (%.1f MB)" % (
            count, os.path.getsize(image) / 1e6))
        wall, written = convert(kelpview, work, limit)
        report("many entries", wall, written, count, limit)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
