#!/usr/bin/env bash
# Writes the seed inputs of picture_import_fuzz into the folder given (default
# fuzz/corpus/picture_import): small pictures of the formats the import reads,
# a JPEG cut inside its image data and one without its closing marker.
set -euo pipefail
out=${1:-"$(dirname "$0")/corpus/picture_import"}
mkdir -p "$out"
convert -size 16x12 gradient:red-blue "$out/small.jpg"
convert -size 16x12 gradient:green-white "$out/small.png"
convert -size 16x12 xc:navy "$out/small.bmp"
convert -size 16x12 xc:gray "$out/small.gif"
size=$(stat -c %s "$out/small.jpg")
head -c $((size / 2)) "$out/small.jpg" > "$out/cut.jpg"
head -c $((size - 2)) "$out/small.jpg" > "$out/no-end-marker.jpg"
