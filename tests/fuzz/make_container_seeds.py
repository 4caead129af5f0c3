#!/usr/bin/python3
"""Seed inputs for fuzz_containers, made from the sample set that make_samples writes.

make_container_seeds.py SAMPLES CORPUS writes CORPUS/fuzz_containers: FAT volumes made by mkfs.fat
and filled by mcopy (dosfstools, mtools), cut after their files, each wrapped by the tests' writers
(tools/disk_images.py) in NFD r0 and r1, Virtual98 FDD and HDD, DCP/DCU, THD, SLH, a fixed VHD and
a headerless disk; and an ISO 9660 image made by xorriso (when installed) as it is, in raw sectors,
NRG, and behind CUE, CCD and MDS sheets; each behind the byte that names the container
(fuzz_containers.cpp's magics).
"""
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import disk_images as d  # noqa: E402

SEED_MAX = 400000  # the target's max_len in tests/fuzz/run
FILES = ["README.TXT", "BTE.PAL", "BTE.SPR", "SSCCH.PAL", "MEDIUM.DGT", "TINY.DGT"]
# fuzz_containers.cpp's first byte: the magic written over the image.
AS_IT_STANDS, NFD_R0, NFD_R1, VFDD, VHDD, SLH, VHD, ISO, RAW_ISO, NRG, CUE, CCD, MDS = range(13)


def sheet_seed(kind, sheet, data):
    """A sheet's seed: the kind, the sheet's length in two bytes, the sheet, its data file."""
    return bytes([kind]) + struct.pack("<H", len(sheet)) + sheet + data


def volume(work, samples, options, kilobytes):
    path = os.path.join(work, "volume")
    if os.path.exists(path):
        os.remove(path)
    d.mkfs(path, options + [path, str(kilobytes)])
    d.mcopy(path, [os.path.join(samples, n) for n in FILES])
    with open(path, "rb") as f:
        return f.read()


def used(data, unit):
    """The data cut after its last nonzero byte, rounded up to whole units."""
    end = len(data.rstrip(b"\0"))
    return data[:(end + unit - 1) // unit * unit]


def main(samples, corpus):
    import tempfile
    out = os.path.join(corpus, "fuzz_containers")
    os.makedirs(out, exist_ok=True)
    if not d.TOOLS:
        print("make_container_seeds.py: no mkfs.fat or mtools: fuzz_containers has no seeds")
        return
    with tempfile.TemporaryDirectory() as work:
        seeds = {}
        floppy = volume(work, samples, ["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12",
                                        "-M", "0xFE", "-g", "2/8"], 1232)
        cut = used(floppy, 16384)  # whole cylinders of a 2HD floppy
        geometry = (len(cut) // 16384, 2, 8, 1024)
        seeds["nfd-r0"] = bytes([NFD_R0]) + d.nfd_r0(cut, geometry)
        seeds["nfd-r1"] = bytes([NFD_R1]) + d.nfd_r1(cut, geometry, retry_tracks=(2,),
                                                     special_tracks=(3,))
        seeds["fdd"] = bytes([VFDD]) + d.virtual98_fdd(cut, geometry)
        seeds["dcu"] = bytes([AS_IT_STANDS]) + d.dcp(floppy, 0x01, tracks=range(len(cut) // 8192))
        hd = volume(work, samples, ["-S", "512", "-s", "1", "-F", "12", "-h", "200", "-g", "8/25"],
                    1900)
        disk = used(d.pc98_disk([(200, hd)], 8, 25, 512), 8 * 25 * 512)
        cylinders = len(disk) // (8 * 25 * 512)
        seeds["hdn"] = bytes([AS_IT_STANDS]) + disk
        seeds["hdd"] = bytes([VHDD]) + d.virtual98_hdd(disk, 8, 25, 512)
        seeds["slh"] = bytes([SLH]) + d.slh(disk, 8, 25, 512)
        seeds["vhd"] = bytes([VHD]) + d.vhd_fixed(disk, cylinders, 8, 25)
        sasi = volume(work, samples, ["-S", "1024", "-s", "1", "-F", "12", "-h", "66", "-g", "8/33"],
                      1900)
        thd_disk = used(d.pc98_disk([(264, sasi)], 8, 33, 256), 8 * 33 * 256)
        seeds["thd"] = bytes([AS_IT_STANDS]) + d.thd(thd_disk)
        if d.XORRISO:
            tree = os.path.join(work, "tree")
            os.makedirs(os.path.join(tree, "DATA"))
            for name in ("TINY.DGT", "BTE.PAL"):
                shutil.copy(os.path.join(samples, name), tree)
            shutil.copy(os.path.join(samples, "BTE.SPR"), os.path.join(tree, "DATA"))
            d.xorriso_iso(tree, os.path.join(work, "cd.iso"), joliet=True, pad=False)
            with open(os.path.join(work, "cd.iso"), "rb") as f:
                iso = f.read()
            sectors = len(iso) // 2048
            mode1, mode2 = d.raw_sectors(iso, 1), d.raw_sectors(iso, 2)
            seeds["iso"] = bytes([ISO]) + iso
            seeds["iso-mode1"] = bytes([RAW_ISO]) + mode1
            seeds["iso-mode2"] = bytes([AS_IT_STANDS]) + mode2
            seeds["nrg-v2"] = bytes([NRG]) + d.nero_nrg(iso, 2, pregap=2)
            seeds["nrg-v1"] = bytes([AS_IT_STANDS]) + d.nero_nrg(iso, 1, pregap=2)
            seeds["cue"] = sheet_seed(CUE, d.cue_sheet([("GAME.BIN", "MODE1/2352", 0, 0),
                                                        (None, "AUDIO", sectors, 0)]), mode1)
            seeds["ccd"] = sheet_seed(CCD, d.clonecd_sheet(sectors), mode1)
            seeds["mds"] = sheet_seed(MDS, d.alcohol_mds(sectors, mode=2), mode2)
    for name, data in seeds.items():
        if len(data) > SEED_MAX:
            print(f"make_container_seeds.py: the {name} seed is {len(data)} bytes: left out")
            continue
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_container_seeds.py SAMPLES CORPUS")
    main(sys.argv[1], sys.argv[2])
