#!/usr/bin/env python3
"""Draws the image view's 18 cursors as 32 x 32 PNG files (black shapes with a
white outline on transparency). Run from this folder; the PNGs are checked in."""
import math
import struct
import zlib

N = 32


def png(path, px):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)


class Canvas:
    def __init__(self):
        self.ink = [[False] * N for _ in range(N)]

    def dot(self, x, y):
        if 0 <= x < N and 0 <= y < N:
            self.ink[y][x] = True

    def line(self, x0, y0, x1, y1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps))

    def circle(self, cx, cy, r):
        for a in range(360):
            self.dot(round(cx + r * math.cos(math.radians(a))), round(cy + r * math.sin(math.radians(a))))

    def box(self, x0, y0, x1, y1):
        for x in range(x0, x1 + 1):
            for y in range(y0, y1 + 1):
                self.dot(x, y)

    def arrow(self, x0, y0, x1, y1):
        self.line(x0, y0, x1, y1)
        for (ax, ay, bx, by) in ((x0, y0, x1, y1), (x1, y1, x0, y0)):
            d = math.hypot(bx - ax, by - ay) or 1
            ux, uy = (bx - ax) / d, (by - ay) / d
            for s in (-1, 1):
                self.line(ax, ay, round(ax + 4 * ux - 3 * s * uy), round(ay + 4 * uy + 3 * s * ux))

    def pixels(self):
        out = []
        for y in range(N):
            row = []
            for x in range(N):
                if self.ink[y][x]:
                    row.append((0, 0, 0, 255))
                elif any(self.ink[yy][xx] for yy in range(max(0, y - 1), min(N, y + 2))
                         for xx in range(max(0, x - 1), min(N, x + 2))):
                    row.append((255, 255, 255, 255))
                else:
                    row.append((0, 0, 0, 0))
            out.append(row)
        return out


def magnifier(c, sign):
    c.circle(12, 12, 8)
    c.line(18, 18, 27, 27)
    c.line(19, 18, 28, 27)
    c.line(8, 12, 16, 12)
    if sign == "+":
        c.line(12, 8, 12, 16)


def cross(c, gap=0):
    c.line(16, 4, 16, 16 - gap)
    c.line(16, 16 + gap, 16, 28)
    c.line(4, 16, 16 - gap, 16)
    c.line(16 + gap, 16, 28, 16)


def small_sign(c, sign):
    c.line(22, 26, 28, 26)
    if sign == "+":
        c.line(25, 23, 25, 29)


def make(name):
    c = Canvas()
    if name == "ZOOMMENO":
        magnifier(c, "-")
    elif name == "ZOOMPIU":
        magnifier(c, "+")
    elif name == "CROCE":
        cross(c)
    elif name == "GOMMA":
        c.line(6, 22, 18, 10); c.line(12, 28, 24, 16); c.line(6, 22, 12, 28); c.line(18, 10, 24, 16)
    elif name == "MANO":
        for x in (9, 13, 17, 21):
            c.line(x, 6 if x in (13, 17) else 9, x, 18)
        c.line(9, 18, 9, 24); c.line(21, 18, 21, 24); c.line(9, 24, 21, 24); c.line(5, 14, 9, 20)
    elif name == "PENNA":
        c.line(4, 28, 22, 10); c.line(8, 28, 26, 10); c.line(22, 10, 26, 6); c.line(26, 10, 26, 6)
    elif name == "CROCE1":
        cross(c, 3)
    elif name in ("CROCE3", "CROCE3+", "CROCE3-"):
        cross(c, 2)
        c.box(15, 15, 17, 17)
        if name != "CROCE3":
            small_sign(c, name[-1])
    elif name in ("CROCE2", "CROCE2+", "CROCE2-"):
        cross(c, 4)
        c.circle(16, 16, 5)
        if name != "CROCE2":
            small_sign(c, name[-1])
    elif name == "MOVE2":
        c.arrow(6, 26, 26, 6)
    elif name == "MOVEY":
        c.arrow(16, 4, 16, 28)
    elif name == "MOVE1":
        c.arrow(6, 6, 26, 26)
    elif name == "MOVEX":
        c.arrow(4, 16, 28, 16)
    elif name == "MOVE":
        c.arrow(16, 4, 16, 28)
        c.arrow(4, 16, 28, 16)
    png(name + ".png", c.pixels())


for n in ["ZOOMMENO", "ZOOMPIU", "CROCE", "GOMMA", "MANO", "PENNA", "CROCE1", "CROCE3", "MOVE2", "MOVEY",
          "MOVE1", "MOVEX", "MOVE", "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-"]:
    make(n)
