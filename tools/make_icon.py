#!/usr/bin/env python3
"""Draws kelpview's icon, a 16 x 16 pixel picture in the manner of a PC-98 screen (a kelp frond
on a dark blue screen in a grey frame), and writes it as a Windows icon at 16, 32, 48 and 256
pixels, each a whole multiple of the picture: tools/make_icon.py packaging/kelpview.ico.
The icon in packaging/ was made by this script; run it again after changing the picture."""
import sys

from PIL import Image

PICTURE = [
    "................",
    ".##############.",
    ".#bbbbbbbbbbbb#.",
    ".#bbbbbbgbbbbb#.",
    ".#bbbbbggbbbbb#.",
    ".#bbgbbgbbbbbb#.",
    ".#bbggbgbbgbbb#.",
    ".#bbbgggbggbbb#.",
    ".#bbbbggggbbbb#.",
    ".#bbbbbggbbbbb#.",
    ".#bbbbbgbbbbbb#.",
    ".#yyyyygyyyyyy#.",
    ".##############.",
    "......####......",
    "....########....",
    "................",
]
COLOURS = {
    ".": (0, 0, 0, 0),          # transparent
    "#": (170, 170, 170, 255),  # the frame
    "b": (0, 0, 136, 255),      # the screen
    "g": (0, 204, 68, 255),     # the frond
    "y": (221, 187, 0, 255),    # the sand
}


def picture():
    image = Image.new("RGBA", (16, 16))
    image.putdata([COLOURS[c] for row in PICTURE for c in row])
    return image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.ico")
    base = picture()
    sizes = [16, 32, 48, 256]
    # Each size scaled up from the picture by a whole factor, pixel for pixel with no blur, and
    # given to Pillow whole (it would otherwise scale the largest down with a filter).
    scaled = [base.resize((s, s), Image.NEAREST) for s in sizes]
    scaled[-1].save(sys.argv[1], format="ICO", sizes=[(s, s) for s in sizes],
                    append_images=scaled[:-1])


if __name__ == "__main__":
    main()
