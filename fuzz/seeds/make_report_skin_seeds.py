#!/usr/bin/env python3
"""Writes the seed inputs of the report expression, report script and skin
archive fuzz targets: nesting just past the language's limit, variables and
texts that refer to themselves, quoted parentheses, and a skin archive whose
one tiny bitmap claims 5792 x 5792 pixels under twelve image keys.

  make_report_skin_seeds.py <skin_packer program> [seeds folder]

The skin packer is built with the project (build folder: tools/bin/skin_packer)."""
import os
import struct
import subprocess
import sys
import tempfile

NEST = 300  # past the limit of 256 levels


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def expression_seeds(folder):
    write(folder, "deep_parentheses.txt", "(" * NEST + "1" + ")" * NEST)
    write(folder, "deep_if.txt", "IF(1," * NEST + "7" + ",0)" * NEST)
    write(folder, "deep_copy.txt", "COPY(" * NEST + "'abc'" + ",1,3)" * NEST)
    write(folder, "deep_calls.txt", "F(" * NEST + "1" + ")" * NEST)
    write(folder, "deep_signs.txt", "-" * NEST + "1")
    write(folder, "deep_not.txt", "NOT " * NEST + "1")
    write(folder, "self_reference.txt", "X + X * X")
    write(folder, "quoted_parenthesis.txt", "[姓名] + '(' + [性别]")
    write(folder, "quoted_call.txt", "B + 'Total(' + SUM(D)")


def script_seeds(folder):
    write(folder, "deep_begin.txt", "BEGIN " * NEST + "A := 1" + " END" * NEST)
    write(folder, "deep_if.txt", "IF 1 THEN " * NEST + "A := 1")
    write(folder, "deep_repeat.txt", "REPEAT " * NEST + "A := 1" + " UNTIL 1" * NEST)
    write(folder, "deep_while.txt", "WHILE 0 DO " * NEST + "A := 1")
    write(folder, "deep_expression.txt", "A := " + "(" * NEST + "1" + ")" * NEST)
    write(folder, "deep_not.txt", "A := " + "NOT " * NEST + "1")
    write(folder, "cycle.txt", "BEGIN a := 'a//b'; b := a END")
    write(folder, "quoted_parenthesis.txt", "BEGIN B := X + 'Total('; C := SUM(D) END")


def run_length_bitmap(width, height):
    """An 8-bit run-length coded bitmap whose data is only the end code."""
    pixels_at = 14 + 40 + 4
    header = struct.pack("<2sIHHI", b"BM", pixels_at + 2, 0, 0, pixels_at)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, 2, 0, 0, 1, 0)
    return header + info + b"\0\0\0\0" + b"\0\1"


def skin_seeds(folder, packer):
    keys = ["Left", "Right", "Top", "Bottom", "TextBack", "menuBar"]
    ini = "[TitlebarSkin]\r\nSkinName=bomb\r\n[Personality]\r\n"
    ini += "".join(k + "=big.bmp\r\n" for k in keys)
    ini += "[Buttons]\r\n" + "".join(k + "=big.bmp\r\n" for k in ["Bitmap", "CheckButton", "RadioButton"])
    ini += "".join("[%s]\r\nImage=big.bmp\r\n" % s for s in ["MDICONTROLS", "GroupBoxEdge", "Toolbars"])
    with tempfile.TemporaryDirectory() as tmp:
        write(tmp, "bomb.ini", ini)
        write(tmp, "big.bmp", run_length_bitmap(5792, 5792))
        os.makedirs(folder, exist_ok=True)
        subprocess.run([packer, os.path.join(tmp, "bomb.ini"), os.path.join(folder, "bitmap_bomb.skn")], check=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seeds = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    expression_seeds(os.path.join(seeds, "report_expression"))
    script_seeds(os.path.join(seeds, "report_script"))
    skin_seeds(os.path.join(seeds, "skin_archive"), sys.argv[1])


if __name__ == "__main__":
    main()
