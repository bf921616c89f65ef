#!/usr/bin/env python3
"""Writes the small seed files of the raster format readers' fuzz targets
(fuzz/seeds/<format>_read/). Run from anywhere; files are a few dozen bytes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, compression, palette, pixels, header=40, masks=b""):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        pal = b"".join(bytes(c[:3]) for c in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(pixels),
                           2835, 2835, len(palette), 0)
        info = (info + masks).ljust(header, b"\0") if header >= 52 else info + masks
        pal = b"".join(bytes(c[:3]) + b"\0" for c in palette)
    offset = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pal + pixels


def bmp_seeds():
    grey = [(0, 0, 0), (255, 255, 255), (0, 0, 255), (0, 255, 0)]
    put("bmp_read", "rgb24.bmp", bmp(2, 2, 24, 0, [], bytes(range(6)) + b"\0\0" + bytes(range(6, 12)) + b"\0\0"))
    put("bmp_read", "mono.bmp", bmp(9, 2, 1, 0, grey[1::-1], b"\xaa\x80\0\0\x55\x00\0\0"))
    put("bmp_read", "rle8.bmp", bmp(5, 2, 8, 1, grey, bytes([3, 1, 0, 3, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 1, 1, 0, 1])))
    put("bmp_read", "rle4.bmp", bmp(5, 2, 4, 2, grey, bytes([5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1])))
    put("bmp_read", "pal4.bmp", bmp(3, 1, 4, 0, grey, b"\x12\x30\0\0"))
    put("bmp_read", "core12.bmp", bmp(2, 1, 8, 0, grey, b"\x01\x02\0\0", header=12))
    put("bmp_read", "v5_565.bmp", bmp(2, 1, 16, 3, [], b"\x1f\xf8\xe0\x07", header=124,
                                     masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)))


if __name__ == "__main__":
    bmp_seeds()
