"""FAT volumes written by hand, entry by entry, the way a stranger could craft them: images whose
roots list the next image again and again (every entry pointing at the same clusters), volumes
whose directories all run on into one shared tail of entries, and hard disks whose partitions
overlap so that each reads the same directories. Used by the tests and by bench/fan_out.py."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import hdi, pc98_partition_table  # noqa: E402

SECTOR = 512
ARCHIVE, DIRECTORY = 0x20, 0x10


def entry(name, attribute, cluster, size):
    """A 32-byte directory entry of an 8.3 name ("NAME.EXT", "." and ".." as they are)."""
    if name in (".", ".."):
        raw = name.ljust(11).encode("ascii")
    else:
        base, _, ext = name.partition(".")
        raw = base.ljust(8).encode("ascii") + ext.ljust(3).encode("ascii")
    return struct.pack("<11sBBBHHHHHHHI", raw, attribute, 0, 0, 0x5000, 0x5A94, 0x5A94, 0, 0x5000,
                       0x5A94, cluster, size)


def boot_sector(per_cluster, reserved, fats, root_entries, total, fat_sectors):
    b = bytearray(SECTOR)
    b[0:3] = b"\xEB\x3C\x90"
    b[3:11] = b"KELPTEST"
    struct.pack_into("<HBHBHHBH", b, 11, SECTOR, per_cluster, reserved, fats, root_entries,
                     total if total < 0x10000 else 0, 0xF8, fat_sectors)
    struct.pack_into("<I", b, 32, total if total >= 0x10000 else 0)
    b[510:512] = b"\x55\xAA"
    return bytes(b)


class Volume:
    """A FAT12 volume (FAT16 from 4085 clusters on) of one-sector clusters and one FAT, with no
    partition table: clusters are taken in order and linked as the caller says."""

    def __init__(self, clusters, root_entries=512):
        self.clusters = clusters
        self.fat_bits = 12 if clusters < 4085 else 16
        self.root_entries = -(-root_entries // 16) * 16
        self.fat = [0] * (clusters + 2)
        self.fat[0], self.fat[1] = (0xFF8, 0xFFF) if self.fat_bits == 12 else (0xFFF8, 0xFFFF)
        self.data = bytearray(clusters * SECTOR)
        self.root = bytearray()
        self.next_free = 2

    def end_mark(self):
        return 0xFFF if self.fat_bits == 12 else 0xFFFF

    def put(self, data, clusters=None):
        """Takes the clusters `data` needs (or `clusters` of them), holding it, linked in turn and
        ended; returns the first."""
        count = clusters or max(1, -(-len(data) // SECTOR))
        first = self.next_free
        self.next_free += count
        assert self.next_free <= self.clusters + 2, "the volume is full"
        for c in range(first, first + count):
            self.fat[c] = c + 1
        self.fat[first + count - 1] = self.end_mark()
        at = (first - 2) * SECTOR
        self.data[at:at + len(data)] = data
        return first

    def link(self, cluster, following):
        self.fat[cluster] = following

    def add(self, name, attribute, cluster, size):
        """An entry in the root."""
        assert len(self.root) < self.root_entries * 32, "the root is full"
        self.root += entry(name, attribute, cluster, size)

    def bytes(self):
        fat = bytearray()
        if self.fat_bits == 12:
            values = self.fat + [0] * (len(self.fat) % 2)
            for i in range(0, len(values), 2):
                a, b = values[i], values[i + 1]
                fat += bytes([a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4])
        else:
            for value in self.fat:
                fat += struct.pack("<H", value)
        fat_sectors = -(-len(fat) // SECTOR)
        root_sectors = self.root_entries * 32 // SECTOR
        total = 1 + fat_sectors + root_sectors + self.clusters
        return (boot_sector(1, 1, 1, self.root_entries, total, fat_sectors)
                + bytes(fat).ljust(fat_sectors * SECTOR, b"\0")
                + bytes(self.root).ljust(root_sectors * SECTOR, b"\0") + bytes(self.data))


def volume_of_files(files):
    """A volume whose root holds the files, each [(name, bytes)] in clusters of its own."""
    volume = Volume(sum(-(-len(data) // SECTOR) or 1 for _, data in files) + 4,
                    root_entries=len(files) + 16)
    for name, data in files:
        volume.add(name, ARCHIVE, volume.put(data), len(data))
    return volume.bytes()


def fan_out(innermost, levels, copies, shrink=0):
    """Images inside images, `levels` of them around the innermost volume: the root of each lists
    the image inside it `copies` times, every entry pointing at its one copy (the i-th entry's
    size `shrink` * i bytes short of it). Walked naively, the innermost root is walked
    copies ** levels times."""
    image = innermost
    for _ in range(levels):
        volume = Volume(-(-len(image) // SECTOR) + 4, root_entries=copies)
        first = volume.put(image)
        for i in range(copies):
            volume.add("IMG%05d.IMG" % i, ARCHIVE, first, len(image) - shrink * i)
        image = volume.bytes()
    return image


def shared_tail(directories, own_entries, tail_entries, fat16=False):
    """A volume whose root lists `directories` directories, each with a cluster of its own
    (".", ".." and `own_entries` files of its own, the rest deleted) whose chain runs on into one
    shared tail of `tail_entries` files. Walked naively, every directory lists the whole tail."""
    assert own_entries <= 14
    tail_clusters = max(1, -(-tail_entries * 32 // SECTOR))
    clusters = directories + tail_clusters + 4
    volume = Volume(max(clusters, 4100) if fat16 else clusters, root_entries=directories)
    tail = bytearray()
    for i in range(tail_entries):
        tail += entry("T%07d.TXT" % i, ARCHIVE, 0, 0)
    tail_first = volume.put(bytes(tail), tail_clusters)
    for d in range(directories):
        own = bytearray(SECTOR)
        first = volume.put(bytes(own))
        own[0:32] = entry(".", DIRECTORY, first, 0)
        own[32:64] = entry("..", DIRECTORY, 0, 0)
        for i in range(14):
            one = entry("D%03dF%02d.TXT" % (d, i), ARCHIVE, 0, 0)
            if i >= own_entries:
                one = b"\xE5" + one[1:]  # deleted: the cluster holds no end of the directory
            own[64 + 32 * i:96 + 32 * i] = one
        at = (first - 2) * SECTOR
        volume.data[at:at + SECTOR] = own
        volume.link(first, tail_first)
        volume.add("DIR%05d" % d, DIRECTORY, first, 0)
    return volume.bytes()


def many_entries(directories, entries):
    """A sound FAT16 volume whose root holds `directories` directories of `entries` empty files
    each, every directory in clusters of its own."""
    per_directory = -(-(entries + 2) * 32 // SECTOR)
    volume = Volume(max(directories * per_directory + 4, 4100), root_entries=directories)
    for d in range(directories):
        first = volume.next_free
        listed = bytearray(entry(".", DIRECTORY, first, 0) + entry("..", DIRECTORY, 0, 0))
        for i in range(entries):
            listed += entry("E%02d%05d.TXT" % (d, i), ARCHIVE, 0, 0)
        assert volume.put(bytes(listed), per_directory) == first
        volume.add("DIR%05d" % d, DIRECTORY, first, 0)
    return volume.bytes()


def overlapping_partitions(starts, root_entries, inner=None):
    """An HDI hard disk whose PC-98 partition table names a volume at each of `starts` (sectors
    from the first; a start given twice names one volume twice), their boot sectors' reserved
    sectors set so that all of them share one FAT, one root of `root_entries` files (zero-length
    palettes) and one data area; with `inner`, the root's first file INNER.IMG holds it."""
    heads, sectors = 8, 17
    first = 2  # after the IPL and the table
    fat_start = first + max(starts) + 1
    inner = inner or b""
    clusters = max(16, -(-len(inner) // SECTOR) + 2)
    fat = bytearray(b"\xF8\xFF\xFF")
    if inner:
        count = -(-len(inner) // SECTOR)
        values = [0xFF8, 0xFFF] + [c + 1 for c in range(2, 2 + count - 1)] + [0xFFF]
        values += [0] * (len(values) % 2)
        fat = bytearray()
        for i in range(0, len(values), 2):
            a, b = values[i], values[i + 1]
            fat += bytes([a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4])
    fat_sectors = -(-len(fat) // SECTOR)
    root_sectors = -(-root_entries * 32 // SECTOR)
    root = bytearray()
    for i in range(root_entries):
        root += (entry("INNER.IMG", ARCHIVE, 2, len(inner)) if inner and i == 0 else
                 entry("P%07d.PAL" % i, ARCHIVE, 0, 0))
    end = fat_start + fat_sectors + root_sectors + clusters
    disk = bytearray(pc98_partition_table([(first + k, end - first - k) for k in starts]))
    for k in range(max(starts) + 1):
        disk += boot_sector(1, fat_start - first - k, 1, root_entries, end - first - k,
                            fat_sectors)
    disk += (bytes(fat).ljust(fat_sectors * SECTOR, b"\0")
             + bytes(root).ljust(root_sectors * SECTOR, b"\0")
             + inner.ljust(clusters * SECTOR, b"\0"))
    disk += bytes(-len(disk) % (heads * sectors * SECTOR))
    return hdi(bytes(disk))
