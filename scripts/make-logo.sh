#!/usr/bin/env bash
# Draws the maker's logo and writes it to resources/ at every size the program embeds.
# Needs ImageMagick 6 (Debian's imagemagick package). Run it again after changing the drawing.
#
# The mark: a dark grey disc with a light grey ring, holding a white zig-zag that reads as
# an "M" and as a waveform. It is drawn once at 1024 px and scaled down, so every size shows
# the same shape.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/resources"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

convert -size 1024x1024 xc:none \
    -fill '#3a3a3a' -stroke '#c8c8c8' -strokewidth 56 \
    -draw 'circle 512,512 512,68' \
    -fill none -stroke '#ffffff' -strokewidth 76 \
    -draw 'stroke-linecap round stroke-linejoin round polyline 250,650 360,370 512,600 664,370 774,650' \
    "PNG32:$master"

for size in 256 128 64 32 24 16; do
    convert "$master" -filter Lanczos -resize "${size}x${size}" -strip \
        -define png:exclude-chunks=date,time \
        "PNG32:$out/murvane icon - $size.png"
done
