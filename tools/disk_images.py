"""PC-98 disk images made from files with the real tools: a FAT volume by mkfs.fat, filled by
mcopy and mmd, then wrapped in the containers users hold (HDI, NHD, FDI, raw HDM, D88) behind a
PC-98 partition table. Used by `make demo` and by the tests.

    python3 tools/disk_images.py IMAGE.HDI FILE...   # an HDI image holding the files
"""
import os
import shutil
import struct
import subprocess
import sys

TOOLS = all(shutil.which(tool) for tool in ("mkfs.fat", "mcopy", "mmd", "mdir"))
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

# A hard disk's geometry as the HDI and NHD headers give it, and where its one DOS partition
# starts: cylinder 1, head 0, sector 0.
HEADS, SECTORS, SECTOR_SIZE = 8, 17, 512
PARTITION_START = 1 * HEADS * SECTORS


def mkfs(path, args):
    subprocess.run(["mkfs.fat", "-C"] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def mcopy(volume, files, directory="::/"):
    if files:
        subprocess.run(["mcopy", "-i", volume, "-o"] + files + [directory], check=True,
                       env=MTOOLS_ENV)


def mmd(volume, directory):
    subprocess.run(["mmd", "-i", volume, directory], check=True, env=MTOOLS_ENV)


def mdir_names(volume, directory="::/"):
    """The names mdir lists in a directory, in its order (8.3, "NAME.EXT")."""
    listing = subprocess.run(["mdir", "-i", volume, "-b", directory], check=True, env=MTOOLS_ENV,
                             stdout=subprocess.PIPE).stdout.decode("ascii", "replace")
    return [line.rstrip("/").split("/")[-1] for line in listing.splitlines() if line.strip()]


def hard_disk_volume(path, kilobytes):
    mkfs(path, ["-S", str(SECTOR_SIZE), "-s", "2", "-F", "16", "-h", str(PARTITION_START),
                "-g", "%d/%d" % (HEADS, SECTORS), path, str(kilobytes)])


def pc98_partition_table(volumes):
    """Sector 0 (an IPL) and sector 1 (the table) of a hard disk with the volumes, each a
    (start sector, sector count) pair in the disk's geometry."""
    ipl = bytearray(SECTOR_SIZE)
    ipl[4:8] = b"IPL1"
    table = bytearray(SECTOR_SIZE)
    for i, (start, count) in enumerate(volumes):
        cylinder, rest = divmod(start, HEADS * SECTORS)
        head, sector = divmod(rest, SECTORS)
        end_cylinder = (start + count - 1) // (HEADS * SECTORS)
        struct.pack_into("<BBHBBHBBHBBH16s", table, 32 * i, 0xA0, 0xA1, 0, sector, head,
                         cylinder, sector, head, cylinder, SECTORS - 1, HEADS - 1, end_cylinder,
                         b"MS-DOS 6.20     ")
    return bytes(ipl + table)


def hard_disk(volumes):
    """A raw hard disk: the table, then each volume at its start."""
    disk = bytearray(pc98_partition_table([(start, len(data) // SECTOR_SIZE)
                                           for start, data in volumes]))
    for start, data in volumes:
        end = start * SECTOR_SIZE
        disk.extend(bytes(end - len(disk)))
        disk.extend(data)
    cylinder_bytes = HEADS * SECTORS * SECTOR_SIZE
    disk.extend(bytes(-len(disk) % cylinder_bytes))
    return bytes(disk)


def hdi(disk):
    header = struct.pack("<8I", 0, 0, 4096, len(disk), SECTOR_SIZE, SECTORS, HEADS,
                         len(disk) // (HEADS * SECTORS * SECTOR_SIZE))
    return header.ljust(4096, b"\0") + disk


def nhd(disk):
    header = bytearray(512)
    header[0:16] = b"T98HDDIMAGE.R0\0\0"
    struct.pack_into("<IIHHH", header, 0x110, 512, len(disk) // (HEADS * SECTORS * SECTOR_SIZE),
                     HEADS, SECTORS, SECTOR_SIZE)
    return bytes(header) + disk


def fdi(floppy):
    header = struct.pack("<8I", 0, 0x90, 4096, len(floppy), 1024, 8, 2, 77)
    return header.ljust(4096, b"\0") + floppy


def d88(floppy, name=b"KELP"):
    """A 2HD D88 disk, each track's sectors stored in an interleaved order (placed by C, H, R)."""
    tracks = []
    for track in range(154):
        cylinder, head = divmod(track, 2)
        body = bytearray()
        for record in (1, 4, 7, 2, 5, 8, 3, 6):
            offset = (track * 8 + record - 1) * 1024
            body += struct.pack("<BBBBHBBB5xH", cylinder, head, record, 3, 8, 0, 0, 0, 1024)
            body += floppy[offset:offset + 1024]
        tracks.append(bytes(body))
    header_size = 0x2B0
    offsets, at = [], header_size
    for body in tracks:
        offsets.append(at)
        at += len(body)
    offsets += [0] * (164 - len(offsets))
    header = bytearray(header_size)
    header[0:len(name)] = name
    header[0x1B] = 0x20
    struct.pack_into("<I", header, 0x1C, at)
    struct.pack_into("<164I", header, 0x20, *offsets)
    return bytes(header) + b"".join(tracks)




def hdi_of_files(files, kilobytes=8192, directory=None):
    """The bytes of an HDI image whose one DOS partition holds the files, in the order given, in
    its root or in a directory of that name (a root holds at most 512 entries)."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="kelp-image-") as work:
        volume = os.path.join(work, "volume")
        hard_disk_volume(volume, kilobytes)
        if directory:
            mmd(volume, "::/" + directory)
        mcopy(volume, list(files), "::/%s/" % directory if directory else "::/")
        with open(volume, "rb") as f:
            return hdi(hard_disk([(PARTITION_START, f.read())]))


if __name__ == "__main__":
    if len(sys.argv) < 3 or not TOOLS:
        sys.exit("usage: disk_images.py IMAGE.HDI FILE... (needs mkfs.fat and mcopy)")
    data = hdi_of_files(sys.argv[2:])
    with open(sys.argv[1], "wb") as f:
        f.write(data)
