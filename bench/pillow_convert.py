"""The conversion that kelpview -c does, written as a user would with Pillow.

    /usr/bin/python3 bench/pillow_convert.py SRC_DIR OUT_DIR

Reads every .dgt, .spp and .spr file of SRC_DIR, splits the sheets into frames by their names'
layouts, colours them from their palettes and saves each picture and frame with Pillow's BMP
writer under the name kelpview gives it. Pillow writes 8 bits per pixel for every palette
picture, so the one 16-colour sheet (ttr_w) comes out as an 8-bit file with a 16-entry table.
"""
import os
import sys

from PIL import Image

# name test -> (prefix length or 0 for the whole name, kind, argument), tried in order.
STRIPS = [("rnk_sp", 0, (104, 40, 10)), ("sho_sp", 0, (112, 32, 10)), ("sscch", 5, (64, 72, 16))]
SDACH = {
    "sdacha0": [(0, 232), (48576, 216), (85376, 224)],
    "sdacht0": [(0, 200), (40896, 192), (74304, 232)],
    "sdachy0": [(0, 184), (38976, 288), (89408, 208)],
}


def runs(*parts):
    return [(w, h) for w, h, n in parts for _ in range(n)]


SATCH = {
    "satcha0": ("satcha", runs((112, 192, 1), (120, 192, 1), (128, 192, 2), (64, 64, 5), (32, 24, 2))),
    "satcha1": ("satcha", runs((112, 192, 1))),
    "satcha2": ("satcha", runs((112, 192, 1), (120, 192, 3), (64, 64, 5), (32, 24, 2))),
    "satchb0": ("satchb1", runs((104, 64, 1), (152, 152, 7))),
    "satchb1": ("satchb0", runs((88, 64, 1), (120, 152, 1))),
    "satchb2": ("satchb0", runs((88, 64, 1), (120, 152, 7))),
    "satchh0": ("satchh0", runs((72, 88, 1), (104, 120, 3))),
    "satchh2": ("satchh0", runs((72, 88, 1), (104, 120, 3))),
    "satchh1": ("satchh0", runs((72, 88, 1), (104, 120, 1))),
    "satcht0": ("satcht", runs((80, 56, 1), (176, 160, 6), (40, 24, 2))),
    "satcht1": ("satcht", runs((80, 56, 1), (136, 160, 1))),
    "satcht2": ("satcht", runs((80, 56, 1), (136, 160, 6), (40, 24, 2))),
    "satchy0": ("satchy", runs((64, 40, 1), (88, 168, 1), (96, 168, 1), (88, 168, 1), (104, 168, 1),
                                (128, 168, 1), (120, 168, 1), (96, 168, 1), (40, 24, 2))),
    "satchy1": ("satchy", runs((64, 40, 1), (88, 168, 1))),
    "satchy2": ("satchy", runs((64, 40, 1), (88, 168, 1), (96, 168, 1), (88, 168, 1), (96, 168, 4),
                                (40, 24, 2))),
}


def palette_rgb(entries, count):
    """15-bit big-endian entries (blue 14-10, green 9-5, red 4-0) as 256 RGB triples."""
    entries = entries[:count * 2].ljust(512, b"\0")
    rgb = bytearray()
    for i in range(256):
        v = entries[2 * i] << 8 | entries[2 * i + 1]
        rgb += bytes(((v & 31) * 255 // 31, (v >> 5 & 31) * 255 // 31, (v >> 10 & 31) * 255 // 31))
    return bytes(rgb)


class Converter:
    def __init__(self, src, out):
        self.src, self.out = src, out
        self.names = {n.lower(): n for n in sorted(os.listdir(src), reverse=True)}

    def read(self, name):
        with open(os.path.join(self.src, self.names.get(name.lower(), name)), "rb") as f:
            return f.read()

    def save(self, data, offset, width, height, rgb, name, index=None, packed=False):
        size = width * height // 2 if packed else width * height
        pixels = data[offset:offset + size].ljust(size, b"\0")
        image = Image.frombytes("P", (width, height), pixels, "raw", "P;4" if packed else "P")
        image.putpalette(rgb[:48] if packed else rgb)
        file_name = name + ".bmp" if index is None else "%s%x.bmp" % (name[:7], index)
        image.save(os.path.join(self.out, file_name), "BMP")

    def convert(self, file_name):
        stem, ext = os.path.splitext(file_name)
        ext, key = ext.lower(), stem.lower()
        if ext == ".dgt":
            data = self.read(file_name)
            if data[:2] == b"PP":
                width, height = data[2] << 8 | data[3], data[4] << 8 | data[5]
                self.save(data, 518, width, height, palette_rgb(data[6:518], 256), stem)
        elif ext == ".spp":
            data = self.read(file_name)
            self.save(data, 512, 192, 128, palette_rgb(data[:512], 256), stem)
        elif ext == ".spr":
            self.convert_sheet(file_name, stem, key)

    def convert_sheet(self, file_name, stem, key):
        own = lambda count: palette_rgb(self.read(stem + ".pal"), count)  # noqa: E731
        for name, prefix, (width, height, count) in STRIPS:
            if key == name or (prefix and key.startswith(name[:prefix])):
                data, rgb = self.read(file_name), own(256)
                for i in range(count):
                    self.save(data, i * width * height, width, height, rgb, stem, i)
                return
        if key == "ttr_w":
            self.save(self.read(file_name), 0, 120, 48, own(16), stem, packed=True)
        elif key == "ttl_sp":
            data, rgb = self.read(file_name), own(256)
            self.save(data, 0, 320, 120, rgb, stem, 0)
            self.save(data, 320 * 120, 128, 112, rgb, stem, 1)
        elif key.startswith("bte") or key.startswith("btr"):
            self.save(self.read(file_name), 0, 104, 96, own(256), stem)
        elif key.startswith("btch"):
            data = self.read(file_name)
            for i in range(5):
                rgb = palette_rgb(self.read("%s%02d.pal" % (stem, i)), 256)
                self.save(data, i * 104 * 96, 104, 96, rgb, stem, i)
        elif key in SDACH:
            data, rgb = self.read(file_name), own(256)
            for i, (offset, width) in enumerate(SDACH[key]):
                self.save(data, offset, width, 168, rgb, stem, i)
        elif key in SATCH:
            pal_stem, frames = SATCH[key]
            data, rgb = self.read(file_name), palette_rgb(self.read(pal_stem + ".pal"), 256)
            at = 0
            for i, (width, height) in enumerate(frames):
                self.save(data, at, width, height, rgb, stem, i)
                at += width * height


def main():
    src, out = sys.argv[1], sys.argv[2]
    converter = Converter(src, out)
    for file_name in sorted(os.listdir(src)):
        if os.path.isfile(os.path.join(src, file_name)):
            converter.convert(file_name)


if __name__ == "__main__":
    main()
