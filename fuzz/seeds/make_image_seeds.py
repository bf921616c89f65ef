#!/usr/bin/env python3
"""Writes the seed inputs of the image library's fuzz targets into the folders
beside this script: jpeg_load, format_detection, exif_block and iptc_block.
JPEG seeds come from cjpeg (libjpeg-turbo-progs, in scripts/packages.sh) over
a small generated picture; the others are built here byte by byte."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def picture_ppm(width, height):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 7 + y) & 255, (y * 5 + (x // 8 % 2) * 90) & 255, (x * y // 3 + 40) & 255))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def cjpeg(options, ppm):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.ppm"), os.path.join(tmp, "out.jpg")
        with open(src, "wb") as f:
            f.write(ppm)
        subprocess.run(["cjpeg", *options, "-outfile", dst, src], check=True)
        with open(dst, "rb") as f:
            return f.read()


def exif_block(thumbnail):
    # Little-endian TIFF header, IFD 0 with the make and an orientation,
    # IFD 1 pointing at a JPEG thumbnail.
    make = b"Camera\0\0"
    ifd0 = 8
    make_at = ifd0 + 2 + 2 * 12 + 4
    ifd1 = make_at + len(make)
    thumb_at = ifd1 + 2 + 2 * 12 + 4
    b = b"II*\0" + struct.pack("<I", ifd0)
    b += struct.pack("<H", 2)
    b += struct.pack("<HHII", 271, 2, 7, make_at)
    b += struct.pack("<HHIHH", 274, 3, 1, 6, 0)
    b += struct.pack("<I", ifd1) + make
    b += struct.pack("<H", 2)
    b += struct.pack("<HHII", 513, 4, 1, thumb_at)
    b += struct.pack("<HHII", 514, 4, 1, len(thumbnail))
    b += struct.pack("<I", 0) + thumbnail
    return b"Exif\0\0" + b


def iptc_block():
    records = b""
    for dataset, text in ((120, b"endoscopy"), (25, b"colon"), (80, b"doctor")):
        records += bytes((0x1C, 2, dataset)) + struct.pack(">H", len(text)) + text
    resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(records)) + records
    if len(records) % 2:
        resource += b"\0"
    return b"Photoshop 3.0\0" + resource


def main():
    ppm = picture_ppm(24, 16)
    jpegs = {
        "baseline.jpg": cjpeg([], ppm),
        "progressive.jpg": cjpeg(["-progressive"], ppm),
        "arithmetic.jpg": cjpeg(["-arithmetic"], ppm),
        "restart.jpg": cjpeg(["-restart", "1"], ppm),
        "grey.jpg": cjpeg(["-grayscale"], ppm),
    }
    for name, data in jpegs.items():
        write("jpeg_load", name, data)
    base = jpegs["baseline.jpg"]
    write("jpeg_load", "cut.jpg", base[: len(base) // 2])
    write("jpeg_load", "junk_before.jpg", b"\x33" * 20 + base)
    write("format_detection", "jpeg.jpg", base)
    signatures = {
        "bmp.bmp": b"BM" + bytes(40),
        "gif.gif": b"GIF89a" + bytes(20),
        "png.png": b"\x89PNG\r\n\x1a\n" + bytes(20),
        "tiff.tif": b"II*\0" + bytes(20),
        "pcx.pcx": bytes((10, 5, 1, 8)) + bytes(130),
        "pnm.ppm": b"P6\n4 4\n255\n" + bytes(48),
        "avi.avi": b"RIFF\0\0\0\0AVI " + bytes(8),
        "jp2.jp2": b"\0\0\0\x0cjP  \r\n\x87\n" + bytes(20),
        "stream_header.bin": b"JFIF\0\0\0\0" + struct.pack("<I", len(base)) + base,
    }
    for name, data in signatures.items():
        write("format_detection", name, data)
    write("exif_block", "with_thumbnail.bin", exif_block(cjpeg([], picture_ppm(8, 8))))
    write("exif_block", "without_thumbnail.bin", exif_block(b""))
    write("iptc_block", "photoshop.bin", iptc_block())
    write("iptc_block", "records.bin", iptc_block()[26:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
