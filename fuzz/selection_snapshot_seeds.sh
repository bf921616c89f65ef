#!/usr/bin/env bash
# Writes the seed inputs of selection_snapshot_fuzz into the folder given
# (default fuzz/corpus/selection_snapshot): snapshots of selections on a
# 40 x 30 picture (a rectangle, two polygons with a separator, an 8-bit mask,
# no selection) and one cut inside its mask rows.
set -euo pipefail
out=${1:-"$(dirname "$0")/corpus/selection_snapshot"}
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
W, H = 40, 30
SEP = 0xFFFFF

def snapshot(points, box, has, bpp, mbox, rows):
    row_len = ((W * bpp + 31) // 32) * 4
    data = struct.pack("<iii", W, H, len(points))
    for x, y in points:
        data += struct.pack("<ii", x, y)
    data += struct.pack("<iiii", *box) + bytes([has]) + struct.pack("<i", bpp)
    data += struct.pack("<iiii", *mbox) + bytes([0])
    mask = bytearray(row_len * H)
    for y, x1, x2 in rows:  # rows bottom-up as stored
        r = (H - 1 - y) * row_len
        for x in range(x1, x2 + 1):
            if bpp == 1:
                mask[r + x // 8] |= 0x80 >> (x % 8)
            else:
                mask[r + x] = 1
    return data + bytes(mask)

rect = [(5, 5), (16, 5), (16, 12), (5, 12)]
rect_rows = [(y, 5, 15) for y in range(5, 12)]
seeds = {
    "rectangle.sel": snapshot(rect, (5, 5, 16, 12), 1, 1, (5, 5, 15, 11), rect_rows),
    "two-polygons.sel": snapshot(rect + [(SEP, SEP), (20, 20), (30, 20), (25, 28)], (5, 5, 30, 28), 1, 1,
                                 (5, 5, 29, 27), rect_rows + [(y, 21, 28) for y in range(20, 24)]),
    "mask-8-bit.sel": snapshot(rect, (5, 5, 16, 12), 1, 8, (5, 5, 15, 11), rect_rows),
    "empty.sel": snapshot([], (0, 0, 0, 0), 0, 1, (2147483647, 2147483647, 0, 0), []),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
open(f"{out}/cut-in-mask.sel", "wb").write(seeds["rectangle.sel"][:-30])
PY
