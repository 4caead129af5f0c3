"""PC-98 disk images made from files with the real tools: a FAT volume by mkfs.fat, filled by
mcopy and mmd, then wrapped in the containers users hold (HDI, NHD, FDI, raw HDM, D88) behind a
PC-98 partition table; and in the other containers PC-98 emulators read (NFD, Virtual98 FDD
and HDD, DCP/DCU, THD, SLH, a fixed VHD, a headerless disk in any geometry). Used by `make demo`
and by the tests.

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


# ---- More containers: floppies by their sector IDs or tracks, hard disks in any geometry ----

# Floppy geometries: (cylinders, heads, sectors per track, sector size).
FLOPPY_2HD = (77, 2, 8, 1024)
FLOPPY_144 = (80, 2, 18, 512)


def _size_code(size):
    return {128: 0, 256: 1, 512: 2, 1024: 3, 2048: 4}[size]


def _tracks(floppy, geometry):
    """Each track of a raw floppy: (track number, cylinder, head, [(record, bytes)]) with the
    records in an interleaved order, so that a reader must place them by their IDs."""
    cylinders, heads, sectors, size = geometry
    step = next(s for s in (3, 5, 7, 11) if sectors % s)
    order = [(i * step) % sectors + 1 for i in range(sectors)]
    for cylinder in range(cylinders):
        for head in range(heads):
            first = (cylinder * heads + head) * sectors
            records = []
            for record in order:
                at = (first + record - 1) * size
                records.append((record, floppy[at:at + size].ljust(size, b"\0")))
            yield cylinder * 2 + head, cylinder, head, records


def nfd_r0(floppy, geometry=FLOPPY_2HD, pda=0x90):
    """T98-Next NFD r0: the fixed 68,112-byte header listing every sector's ID (163 tracks of 26
    slots, 0xFF for an empty slot), then the data of each sector in the table's order."""
    header = bytearray(0x10A10)
    header[0:15] = b"T98FDDIMAGE.R0\0"
    header[0x10:0x10 + 13] = b"kelpview test"
    struct.pack_into("<IBB", header, 0x110, len(header), 0, geometry[1])
    for slot in range(163 * 26):
        header[0x120 + 16 * slot] = 0xFF
    data = bytearray()
    n = _size_code(geometry[3])
    for track, cylinder, head, records in _tracks(floppy, geometry):
        for slot, (record, body) in enumerate(records):
            struct.pack_into("<BBBBBB4xB5x", header, 0x120 + 16 * (track * 26 + slot), cylinder,
                             head, record, n, 1, 0, pda)
            data += body
    return bytes(header + data)


def nfd_r1(floppy, geometry=FLOPPY_2HD, pda=0x90, retry_tracks=(), special_tracks=()):
    """T98-Next NFD r1: the 0x3C0-byte fixed part with each track's list offset, the lists (a
    track head, its sector entries, its special-read entries), then every track's data in
    track order. A sector of a track in retry_tracks is followed by two retry copies, and a
    track in special_tracks ends with a special read of 300 bytes read twice; those bytes are
    0xEE, so that a reader taking them for a sector's shows it."""
    n, size = _size_code(geometry[3]), geometry[3]
    lists, data, offsets = bytearray(), bytearray(), [0] * 164
    for track, cylinder, head, records in _tracks(floppy, geometry):
        offsets[track] = len(lists)
        specials = 1 if track in special_tracks else 0
        lists += struct.pack("<HH12x", len(records), specials)
        retry = 2 if track in retry_tracks else 0
        for record, body in records:
            lists += struct.pack("<BBBBBB4BBB4x", cylinder, head, record, n, 1, 0, 0, 0, 0, 0,
                                 retry, pda)
            data += body + b"\xee" * (size * retry)
        for _ in range(specials):
            lists += struct.pack("<BBBBB4BBIBx", 0x46, cylinder, head, 99, n, 0, 0, 0, 0, 1, 300,
                                 pda)
            data += b"\xee" * 600
    header = bytearray(0x3C0)
    header[0:15] = b"T98FDDIMAGE.R1\0"
    header[0x10:0x10 + 13] = b"kelpview test"
    struct.pack_into("<IBB", header, 0x110, len(header) + len(lists), 0, geometry[1])
    for track, at in enumerate(offsets):
        if at or track == 0:
            struct.pack_into("<I", header, 0x120 + 4 * track, len(header) + at)
    return bytes(header + lists + data)


def virtual98_fdd(floppy, geometry=FLOPPY_2HD):
    """Virtual98 FDD: a 0xC3FC-byte header with a 12-byte entry for each of 160 x 26 sector slots
    (C, H, R, N, fill, DDAM, MFM, 2HD, data offset), the data after it in reverse track order. A
    sector whose bytes are all one value (other than 0xFF) is not stored: its entry holds that
    byte and the offset 0xFFFFFFFF."""
    header = bytearray(b"\xff" * 0xC3FC)
    header[0:0xDC] = bytes(0xDC)
    header[0:8] = b"VFD1.00\0"
    header[8:8 + 13] = b"kelpview test"
    struct.pack_into("<HH", header, 0x88, 0, 0xFFFF)
    header[0xC3DC:] = bytes(32)
    n = _size_code(geometry[3])
    data = bytearray()
    for track, cylinder, head, records in reversed(list(_tracks(floppy, geometry))):
        for slot, (record, body) in enumerate(records):
            if len(set(body)) == 1 and body[0] != 0xFF:
                fill, at = body[0], 0xFFFFFFFF
            else:
                fill, at = 0xFF, len(header) + len(data)
                data += body
            struct.pack_into("<BBBBBBBBI", header, 0xDC + 12 * (track * 26 + slot), cylinder, head,
                             record, n, fill, 0, 1, 1, at)
    return bytes(header + data)


def fat12_used_tracks(volume, geometry):
    """The tracks of a FAT12 floppy volume that hold its boot sector, FATs and root directory or
    a cluster its FAT marks in use: those a DCU keeps."""
    cylinders, heads, sectors, size = geometry
    track_bytes = sectors * size
    bps, spc = struct.unpack_from("<HB", volume, 11)
    reserved, fats, root, _total, _media, fat_sectors = struct.unpack_from("<HBHHBH", volume, 14)
    fat = volume[reserved * bps:(reserved + fat_sectors) * bps]
    data_start = (reserved + fats * fat_sectors) * bps + (root * 32 + bps - 1) // bps * bps
    used = set(range((data_start - 1) // track_bytes + 1))
    for cluster in range(2, len(fat) * 2 // 3):
        pair = fat[cluster * 3 // 2] | fat[cluster * 3 // 2 + 1] << 8
        entry = pair >> 4 if cluster & 1 else pair & 0xFFF
        if entry:
            start = data_start + (cluster - 2) * spc * bps
            used.update(range(start // track_bytes, (start + spc * bps - 1) // track_bytes + 1))
    return sorted(t for t in used if t < cylinders * heads)


def dcp(floppy, media, geometry=FLOPPY_2HD, tracks=None):
    """DCP/DCU: the media byte, a map of the 160 tracks (1 = stored), the all-tracks flag, then
    each stored track whole in track order. tracks: the ones stored (all by default)."""
    cylinders, heads, sectors, size = geometry
    track_bytes = sectors * size
    every = list(range(cylinders * heads))
    tracks = every if tracks is None else sorted(tracks)
    header = bytearray(0xA2)
    header[0] = media
    for t in tracks:
        header[1 + t] = 1
    header[0xA1] = 1 if tracks == every else 0
    body = b"".join(floppy[t * track_bytes:(t + 1) * track_bytes].ljust(track_bytes, b"\0")
                    for t in tracks)
    return bytes(header) + body


def pc98_disk(volumes, heads, sectors, sector_size):
    """A raw PC-98 hard disk in a geometry: the IPL, the partition table at byte 512 (each entry
    in the disk's sectors, ending at a cylinder's last sector), each volume (start sector, its
    bytes) at its start, padded to whole cylinders."""
    disk = bytearray(max(1024, sector_size * 2))
    disk[4:8] = b"IPL1"
    for i, (start, data) in enumerate(volumes):
        count = -(-len(data) // sector_size)
        cylinder, rest = divmod(start, heads * sectors)
        head, sector = divmod(rest, sectors)
        end_cylinder = (start + count - 1) // (heads * sectors)
        struct.pack_into("<BBHBBHBBHBBH16s", disk, 512 + 32 * i, 0xA0, 0xA1, 0, sector, head,
                         cylinder, sector, head, cylinder, sectors - 1, heads - 1, end_cylinder,
                         b"MS-DOS 6.20     ")
    for start, data in volumes:
        disk.extend(bytes(start * sector_size - len(disk)))
        disk.extend(data)
    disk.extend(bytes(-len(disk) % (heads * sectors * sector_size)))
    return bytes(disk)


def thd(disk):
    """T98 THD: the cylinder count in a 256-byte header, then a SASI disk of 8 heads and 33
    sectors of 256 bytes."""
    return struct.pack("<H", len(disk) // (8 * 33 * 256)).ljust(256, b"\0") + disk


def virtual98_hdd(disk, heads, sectors, sector_size):
    """Virtual98 HDD: the 220-byte "VHD1.00" header (size in MB, sector size, sectors, heads,
    cylinders, total sectors), then the disk."""
    header = bytearray(0xDC)
    header[0:8] = b"VHD1.00\0"
    header[8:8 + 13] = b"kelpview test"
    struct.pack_into("<HHBBHI", header, 0x8C, len(disk) >> 20, sector_size, sectors, heads,
                     len(disk) // (heads * sectors * sector_size), len(disk) // sector_size)
    return bytes(header) + disk


def slh(disk, heads, sectors, sector_size):
    """SL9821 SLH: a 512-byte "HDIM" header (drive size, sector size, cylinders, heads, sectors,
    serial, firmware, model), then the disk."""
    header = bytearray(512)
    struct.pack_into("<4sQIIII20s8s40s", header, 0, b"HDIM", len(disk), sector_size,
                     len(disk) // (heads * sectors * sector_size), heads, sectors, b"KELP0001",
                     b"1.0", b"KELPVIEW TEST DISK")
    return bytes(header) + disk


def vhd_fixed(disk, cylinders, heads, sectors):
    """A fixed Virtual PC VHD: the disk, then the 512-byte big-endian "conectix" footer with
    the geometry given and its checksum."""
    footer = bytearray(512)
    struct.pack_into(">8sIIQI4sI4sQQHBBI", footer, 0, b"conectix", 2, 0x00010000,
                     0xFFFFFFFFFFFFFFFF, 0, b"kelp", 0x00010000, b"Wi2k", len(disk), len(disk),
                     cylinders, heads, sectors, 2)
    footer[68:84] = bytes(range(1, 17))
    struct.pack_into(">I", footer, 64, ~sum(footer) & 0xFFFFFFFF)
    return disk + bytes(footer)


# ---- Trees with long names, partitions of every kind, floppies without a BPB, images in images ----

# mtools with its long (VFAT) names, for names as a user's tools write them.
VFAT_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
VFAT_ENV.pop("MTOOLS_NO_VFAT", None)

# The floppy layouts DOS formats, each readable without its BPB by its media byte and size:
# mkfs.fat's options and the kilobytes.
FLOPPIES = {
    "2HD": (["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12", "-M", "0xFE",
             "-g", "2/8"], 1232),
    "1.44MB": (["-S", "512", "-s", "1", "-f", "2", "-r", "224", "-F", "12", "-M", "0xF0",
                "-g", "2/18"], 1440),
    "1.2MB": (["-S", "512", "-s", "1", "-f", "2", "-r", "224", "-F", "12", "-M", "0xF9",
               "-g", "2/15"], 1200),
    "720KB": (["-S", "512", "-s", "2", "-f", "2", "-r", "112", "-F", "12", "-M", "0xF9",
               "-g", "2/9"], 720),
    "640KB": (["-S", "512", "-s", "2", "-f", "2", "-r", "112", "-F", "12", "-M", "0xFB",
               "-g", "2/8"], 640),
}


def floppy_volume(path, kind):
    options, kilobytes = FLOPPIES[kind]
    mkfs(path, options + [path, str(kilobytes)])


def without_bpb(volume):
    """The volume's bytes with its boot sector's BPB gone, as on old PC-98 floppies."""
    data = bytearray(volume)
    data[3:62] = bytes(59)
    return bytes(data)


def fill_volume(volume, tree, vfat=True):
    """Puts a tree into a volume, in order: each (path inside, bytes), None for a directory;
    with vfat, mtools writes long names where a name needs one."""
    import tempfile
    env = VFAT_ENV if vfat else MTOOLS_ENV
    with tempfile.TemporaryDirectory(prefix="kelp-tree-") as work:
        for i, (inside, data) in enumerate(tree):
            if data is None:
                subprocess.run(["mmd", "-i", volume, "::/" + inside], check=True, env=env)
                continue
            local = os.path.join(work, "f%d" % i)
            with open(local, "wb") as f:
                f.write(data)
            subprocess.run(["mcopy", "-i", volume, "-o", local, "::/" + inside], check=True,
                           env=env)


def mdel(volume, inside, vfat=True):
    subprocess.run(["mdel", "-i", volume, "::/" + inside], check=True,
                   env=VFAT_ENV if vfat else MTOOLS_ENV)


def hard_disk_entries(entries):
    """A raw hard disk with a PC-98 table entry for each (start sector, bytes, sid): a DOS volume
    or anything else at its start; the sid is the entry's system byte (0xA1 for MS-DOS)."""
    table_disk = bytearray(hard_disk([(start, data) for start, data, _ in entries]))
    for i, (_, _, sid) in enumerate(entries):
        table_disk[SECTOR_SIZE + 32 * i + 1] = sid
    return bytes(table_disk)


def hdi_of_tree(tree, kilobytes=8192, vfat=True):
    """The bytes of an HDI image whose one DOS partition holds the tree (see fill_volume)."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="kelp-image-") as work:
        volume = os.path.join(work, "volume")
        hard_disk_volume(volume, kilobytes)
        fill_volume(volume, tree, vfat)
        with open(volume, "rb") as f:
            return hdi(hard_disk([(PARTITION_START, f.read())]))


def floppy_of_tree(tree, kind="2HD", vfat=True):
    """The bytes of a raw floppy volume of the kind holding the tree."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="kelp-image-") as work:
        volume = os.path.join(work, "volume")
        floppy_volume(volume, kind)
        fill_volume(volume, tree, vfat)
        with open(volume, "rb") as f:
            return f.read()


# ---- CD-ROM images: an ISO 9660 volume made by xorriso, in the forms users keep it in ----

XORRISO = bool(shutil.which("xorriso"))


def xorriso_iso(directory, path, joliet=False, pad=True):
    """An ISO 9660 image of a directory's files made by xorriso (level 1 names; Joliet names
    beside them with joliet; without the 300 KB of padding at its end with pad False)."""
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1"]
                   + (["-J"] if joliet else []) + ([] if pad else ["-no-pad"])
                   + ["-o", path, directory], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _bcd(n):
    return (n // 10) << 4 | n % 10


def _msf(lba):
    """The minute, second and frame of a disc address (150 frames of lead-in before LBA 0)."""
    m, rest = divmod(lba + 150, 75 * 60)
    s, f = divmod(rest, 75)
    return m, s, f


def raw_sectors(iso, mode=1, size=2352, first_lba=0):
    """The 2048-byte sectors of an ISO image as raw ones: the sync, the address (BCD) and mode,
    for MODE2 the form-1 subheader twice, the user data; EDC and ECC left zero (readers of user
    data pass over them); with size 2448, 96 bytes of subchannel after each."""
    out = bytearray()
    for i in range(len(iso) // 2048):
        m, s, f = _msf(first_lba + i)
        sector = bytearray(b"\x00" + b"\xff" * 10 + b"\x00")
        sector += bytes([_bcd(m), _bcd(s), _bcd(f), mode])
        if mode == 2:
            sector += bytes([0, 0, 0x08, 0]) * 2
        sector += iso[i * 2048:(i + 1) * 2048]
        sector += bytes(2352 - len(sector))
        out += sector + bytes(size - 2352)
    return bytes(out)


def audio_sectors(count):
    """Sectors of an audio track: 2352 bytes of sound each."""
    return bytes((i * 7) & 0xFF for i in range(2352)) * count


def cue_sheet(tracks):
    """A CUE sheet: tracks is a list of (file name or None for the same file, mode, index 01 in
    frames from the file's start, pregap frames or 0)."""
    lines = []
    for number, (name, mode, index, pregap) in enumerate(tracks, 1):
        if name:
            lines.append('FILE "%s" BINARY' % name)
        lines.append("  TRACK %02d %s" % (number, mode))
        if pregap:
            lines.append("    PREGAP %02d:%02d:%02d" % (pregap // 4500, pregap // 75 % 60, pregap % 75))
        lines.append("    INDEX 01 %02d:%02d:%02d" % (index // 4500, index // 75 % 60, index % 75))
    return ("\r\n".join(lines) + "\r\n").encode()


def clonecd_sheet(sectors, mode=1):
    """A CloneCD .ccd for one data track of that many 2352-byte sectors in the .img beside it."""
    m, s, f = _msf(sectors)
    entries = [(0xA0, 1, 0x14, (1, 0, 0), -1), (0xA1, 1, 0x14, (1, 0, 0), -1),
               (0xA2, 1, 0x14, (m, s, f), sectors), (1, 1, 0x14, (0, 2, 0), 0)]
    text = ["[CloneCD]", "Version=3", "[Disc]", "TocEntries=%d" % len(entries), "Sessions=1",
            "DataTracksScrambled=0", "CDTextLength=0", "[Session 1]", "PreGapMode=%d" % mode,
            "PreGapSubC=0"]
    for i, (point, session, control, (pm, ps, pf), plba) in enumerate(entries):
        text += ["[Entry %d]" % i, "Session=%d" % session, "Point=0x%02x" % point, "ADR=0x01",
                 "Control=0x%02x" % control, "TrackNo=0", "AMin=0", "ASec=0", "AFrame=0",
                 "ALBA=-150", "Zero=0", "PMin=%d" % pm, "PSec=%d" % ps, "PFrame=%d" % pf,
                 "PLBA=%d" % plba]
    text += ["[TRACK 1]", "MODE=%d" % mode, "INDEX 1=0"]
    return ("\r\n".join(text) + "\r\n").encode()


def alcohol_mds(sectors, sector_size=2352, mode=1, mdf_name=b"*.mdf"):
    """An Alcohol 120% .mds for one data track of that many sectors in the .mdf beside it: the
    header, one session block, the three lead-in track blocks (points A0-A2) and the track's,
    its extra block, the footer and the file name ("*.mdf": the MDS's own name)."""
    header = bytearray(0x58)
    header[0:16] = b"MEDIA DESCRIPTOR"
    struct.pack_into("<BBHH", header, 0x10, 1, 3, 0, 1)
    session_at, tracks_at = 0x58, 0x58 + 24
    struct.pack_into("<I", header, 0x50, session_at)
    session = struct.pack("<iiHBBHHII", -150, sectors, 1, 4, 3, 1, 1, 0, tracks_at)
    extra_at = tracks_at + 4 * 80
    footer_at = extra_at + 8
    name_at = footer_at + 16
    blocks = b""
    for point in (0xA0, 0xA1, 0xA2):
        block = bytearray(80)
        block[2], block[4] = 0x14, point
        blocks += bytes(block)
    track = bytearray(80)
    track[0] = 0xAA if mode == 1 else 0xEC
    track[1] = 0x08 if sector_size == 2448 else 0
    track[2], track[3], track[4] = 0x14, 0, 1
    track[9:12] = bytes([0, 2, 0])
    struct.pack_into("<IH", track, 12, extra_at, sector_size)
    struct.pack_into("<IQII", track, 36, 0, 0, 1, footer_at)
    blocks += bytes(track)
    extra = struct.pack("<II", 150, sectors)
    footer = struct.pack("<II8x", name_at, 0)
    return bytes(header) + session + blocks + extra + footer + mdf_name + b"\0"


def nero_nrg(iso, version=2, mode=1, pregap=150):
    """A Nero image of one disc-at-once data track: the track's sectors (2048-byte for mode 1,
    2352-byte MODE2 for mode 2) after a stored pregap, then a CUEX/CUES chunk, a DAOX/DAOI chunk,
    END! and the footer (NER5 for version 2, NERO for 1)."""
    data = (raw_sectors(bytes(2048 * pregap) + iso, mode=2) if mode == 2
            else bytes(2048 * pregap) + iso)
    size = 2048 if mode == 1 else 2352
    sectors = len(iso) // 2048
    start, end = pregap * size, len(data)
    code = 0x00 if mode == 1 else 0x06
    cue = b""
    for track, index, lba in ((0, 0, -150), (1, 0, -150 + 0), (1, 1, 0), (0xAA, 1, sectors)):
        if version == 2:
            cue += struct.pack(">BBBBi", 0x41, track if track == 0xAA else _bcd(track), _bcd(index), 0, lba)
        else:
            m, s, f = _msf(lba)
            cue += struct.pack(">BBBBBBBB", 0x41, track if track == 0xAA else _bcd(track), _bcd(index), 0, 0, m, s, f)
    dao = struct.pack(">I13sBBBBB", 0, b"", 0, 0, 0, 1, 1)
    dao += b"\0" * 12 + struct.pack(">HB3x", size, code)
    dao += struct.pack(">QQQ" if version == 2 else ">III", 0, start, end)
    dao = struct.pack(">I", len(dao)) + dao[4:]
    chunks = (b"CUEX" if version == 2 else b"CUES") + struct.pack(">I", len(cue)) + cue
    chunks += (b"DAOX" if version == 2 else b"DAOI") + struct.pack(">I", len(dao)) + dao
    chunks += b"END!" + struct.pack(">I", 0)
    footer = (b"NER5" + struct.pack(">Q", len(data)) if version == 2
              else b"NERO" + struct.pack(">I", len(data)))
    return data + chunks + footer


if __name__ == "__main__":
    if len(sys.argv) < 3 or not TOOLS:
        sys.exit("usage: disk_images.py IMAGE.HDI FILE... (needs mkfs.fat and mcopy)")
    data = hdi_of_files(sys.argv[2:])
    with open(sys.argv[1], "wb") as f:
        f.write(data)


# ---- Reading back what a patched copy holds: mtools and fsck.fat on a volume inside an image ----

FSCK = bool(shutil.which("fsck.fat"))


def d88_linear(image):
    """The sectors of a one-disk D88 image in logical order (cylinder, head, record), each put
    where its C, H and R say, whatever order the tracks store them in."""
    size = struct.unpack_from("<I", image, 0x1C)[0]
    offsets = struct.unpack_from("<164I", image, 0x20)
    sectors = {}
    for offset in offsets:
        if not offset or offset >= size:
            continue
        count = struct.unpack_from("<H", image, offset + 4)[0]
        at = offset
        for _ in range(count):
            c, h, r, _n, _count, _density, _deleted, _status, length = struct.unpack_from(
                "<BBBBHBBB5xH", image, at)
            sectors[(c, h, r)] = image[at + 16:at + 16 + length]
            at += 16 + length
    return b"".join(sectors[key] for key in sorted(sectors))


def mcopy_out(image, offset, inside):
    """The bytes of a file inside the volume at a byte offset of an image file (mcopy's
    IMAGE@@OFFSET), or None where mcopy finds no such file."""
    done = subprocess.run(["mcopy", "-n", "-i", "%s@@%d" % (image, offset), "::/" + inside, "-"],
                          env=MTOOLS_ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.stdout if done.returncode == 0 else None


def mdir_sizes(image, offset, directory=""):
    """{NAME.EXT: size} of the files mdir lists in a directory of the volume at the offset."""
    import re
    listing = subprocess.run(["mdir", "-i", "%s@@%d" % (image, offset), "::/" + directory],
                             check=True, env=MTOOLS_ENV, stdout=subprocess.PIPE).stdout
    sizes = {}
    for line in listing.decode("ascii", "replace").splitlines():
        found = re.match(r"^(\S+)(?: +(\S{1,3}))? +(\d+) \d{4}-\d\d-\d\d", line)
        if found:
            name = found.group(1) + ("." + found.group(2) if found.group(2) else "")
            sizes[name] = int(found.group(3))
    return sizes


def fsck_fat(volume_bytes):
    """fsck.fat -n (check, change nothing) on a volume's bytes: (exit status, its report)."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="kelp-fsck-") as work:
        path = os.path.join(work, "volume")
        with open(path, "wb") as f:
            f.write(volume_bytes)
        done = subprocess.run(["fsck.fat", "-n", path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace")


def fat_area(volume_bytes):
    """(start, end) of a volume's FAT copies, in bytes from its start, from its BPB."""
    sector, = struct.unpack_from("<H", volume_bytes, 11)
    reserved, = struct.unpack_from("<H", volume_bytes, 14)
    fats = volume_bytes[16]
    per_fat, = struct.unpack_from("<H", volume_bytes, 22)
    if per_fat == 0:
        per_fat, = struct.unpack_from("<I", volume_bytes, 36)
    return reserved * sector, (reserved + fats * per_fat) * sector
