#!/usr/bin/env python3
"""Draws the application icons from the 16 x 16 window icon (ui/tarnwick_icon.xpm).

Each pixel of the window icon becomes a square, so every size here (a whole
multiple of 16) stays sharp. Writes tarnwick.svg and tarnwick-N.png beside this
file. Run it again after changing the window icon.
"""
import pathlib
import re
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
XPM = HERE.parent.parent / "ui" / "tarnwick_icon.xpm"
SIZES = (16, 32, 48, 64, 128, 256)


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', path.read_text())
    width, height, colours, _ = map(int, rows[0].split())
    palette = {}
    for entry in rows[1:1 + colours]:
        key, _, value = entry.split()
        palette[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
    pixels = [[palette[c] for c in row] for row in rows[1 + colours:1 + colours + height]]
    assert len(pixels) == height and all(len(r) == width for r in pixels)
    return pixels


def write_png(path, pixels, scale):
    size = len(pixels) * scale
    raw = bytearray()
    for row in pixels:
        line = bytearray([0])
        for colour in row:
            line += bytes(colour) * scale
        raw += line * scale
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


def write_svg(path, pixels):
    background = pixels[0][0]
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16" '
        'shape-rendering="crispEdges">',
        '<rect width="16" height="16" fill="#%02X%02X%02X"/>' % background,
    ]
    for y, row in enumerate(pixels):
        for x, colour in enumerate(row):
            if colour != background:
                parts.append('<rect x="%d" y="%d" width="1" height="1" fill="#%02X%02X%02X"/>'
                             % ((x, y) + colour))
    parts.append("</svg>\n")
    path.write_text("\n".join(parts))


def main():
    pixels = read_xpm(XPM)
    write_svg(HERE / "tarnwick.svg", pixels)
    for size in SIZES:
        write_png(HERE / ("tarnwick-%d.png" % size), pixels, size // len(pixels))


if __name__ == "__main__":
    main()
