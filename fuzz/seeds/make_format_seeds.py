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


def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    import zlib
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


def png_seeds():
    put("png_read", "rgb8.png", png(2, 2, 8, 2, [bytes(range(6)), bytes(range(6, 12))],
                                    png_chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))))
    put("png_read", "rgba16.png", png(1, 2, 16, 6, [bytes(range(8)), bytes(range(8, 16))]))
    put("png_read", "pal2_trns.png", png(3, 1, 2, 3, [b"\x1b"], png_chunk(b"PLTE", bytes(range(12)))
                                         + png_chunk(b"tRNS", b"\x00\x80") + png_chunk(b"bKGD", b"\x01")))
    put("png_read", "grey1.png", png(9, 1, 1, 0, [b"\xaa\x80"]))
    put("png_read", "greya_adam7.png", png(3, 3, 8, 4, [bytes(6)] * 3, png_chunk(b"bKGD", b"\x00\x10"), 1))


if __name__ == "__main__":
    png_seeds()


def pcx(bits, planes, width, height, bpl, rle, data):
    h = bytearray(128)
    h[0:4] = bytes([10, 5, 1 if rle else 0, bits])
    struct.pack_into("<HHHHHH", h, 4, 0, 0, width - 1, height - 1, 72, 72)
    h[16:64] = bytes((i * 5) & 255 for i in range(48))
    h[65] = planes
    struct.pack_into("<HH", h, 66, bpl, 1)
    return bytes(h) + data


def pcx_seeds():
    put("pcx_read", "rgb_rle.pcx", pcx(8, 3, 2, 2, 2, True, bytes([0xC6, 9, 0xC1, 200, 0xC5, 3])))
    put("pcx_read", "pal8.pcx", pcx(8, 1, 2, 2, 2, True, bytes([0xC3, 5, 7]) + b"\x0c" + bytes(range(256)) * 3))
    put("pcx_read", "planes4.pcx", pcx(1, 4, 9, 1, 2, False, bytes([0x80, 0x80, 0x40, 0, 0xFF, 0x80, 0, 0])))
    put("pcx_read", "mono.pcx", pcx(1, 1, 9, 2, 2, True, bytes([0xAA, 0xC1, 0xC0, 0x55, 0])))
    put("pcx_read", "nib4.pcx", pcx(4, 1, 3, 1, 2, False, bytes([0x12, 0x30])))


if __name__ == "__main__":
    pcx_seeds()
