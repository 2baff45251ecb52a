#!/usr/bin/env python3
"""Converts an 8-bit, non-interlaced PNG (as rsvg-convert writes it) into a
binary PGM that cjpeg reads, flattening any alpha onto white.

cjpeg takes PPM/PGM, BMP and Targa but not PNG, and the picture pipeline is
meant to need nothing beyond Debian's librsvg2-bin and libjpeg-turbo-progs, so
this small decoder (standard library only) sits between the two.

Usage: png_to_pgm.py INPUT.png OUTPUT.pgm
"""

import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> samples per pixel


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat.append(chunk)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise ValueError(f"{path}: only 8-bit non-interlaced grey/RGB(A) PNG is supported")
    bpp = CHANNELS[colour]
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: bad filter type {kind}")
        rows.append(line)
        prev = line
    return width, height, colour, rows


def to_grey(width, colour, row):
    out = bytearray(width)
    bpp = CHANNELS[colour]
    for x in range(width):
        px = row[x * bpp:(x + 1) * bpp]
        if colour in (0, 4):
            v = px[0]
        else:
            v = (299 * px[0] + 587 * px[1] + 114 * px[2] + 500) // 1000
        if colour in (4, 6):
            alpha = px[-1]
            v = (v * alpha + 255 * (255 - alpha) + 127) // 255
        out[x] = v
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    width, height, colour, rows = read_png(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        for row in rows:
            f.write(to_grey(width, colour, row))


if __name__ == "__main__":
    main()
