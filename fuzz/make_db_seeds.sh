#!/usr/bin/env bash
# Writes the seed inputs of the database layer's fuzz targets into
# <folder>/date_time_text and <folder>/filter_expression.
set -euo pipefail
out=${1:?usage: make_db_seeds.sh <folder>}
mkdir -p "$out/date_time_text" "$out/filter_expression"
i=0
for s in "2024-01-05" "2024-1-5 9:05:30" "12/31/2024" "25/12/2024 10:00" "24-02-29" "09:05:30.5" \
         "2024-03-07T10:20:30.123" "0000-00-00" "9999-12-31 23:59:59"; do
  printf '%s' "$s" > "$out/date_time_text/seed$((i++))"
done
i=0
for s in "xm = 'wang'" "xm like 'W?ng%'" "not (id > 1 or xm is null)" "d >= #2024-01-01# and n <> 0" \
         "b = True" "[xm] = '张*'" "xm not like '%三'" "id = 'x'"; do
  printf '%s' "$s" > "$out/filter_expression/seed$((i++))"
done
