#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file (.ico), each picture an entry.

Usage: make_ico.py OUTPUT.ico PICTURE.png...

Windows (Vista and later) reads PNG entries at every size, so the pictures
go in as they are; each must be square, at most 256 pixels wide.
"""
import pathlib
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"make_ico.py: {name} is not a PNG picture")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"make_ico.py: {name} is {width}x{height}; an icon picture is square, at most 256 wide")
    # Bits a pixel: RGB is 3 samples, RGB with alpha 4.
    samples = {2: 3, 6: 4}.get(colour)
    if samples is None:
        sys.exit(f"make_ico.py: {name} is neither RGB nor RGB with alpha")
    return width, depth * samples


def make_ico(pictures):
    entries = sorted((png_size(data, name), data) for name, data in pictures)
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory = b""
    for (size, bits), data in entries:
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in entries)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    pictures = [(name, pathlib.Path(name).read_bytes()) for name in sys.argv[2:]]
    pathlib.Path(sys.argv[1]).write_bytes(make_ico(pictures))


if __name__ == "__main__":
    main()
