#!/usr/bin/env bash
# Installs the built program into a scratch prefix and checks that a Linux desktop would
# find it: the binary, a valid menu entry naming it, and an icon for every hicolor size.
set -euo pipefail

build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null

test -x "$prefix/bin/veq-zarerav"
test -x "$prefix/bin/veq-measure"
desktop-file-validate "$prefix/share/applications/veq-zarerav.desktop"
grep -qx "Exec=veq-zarerav" "$prefix/share/applications/veq-zarerav.desktop"
grep -qx "Icon=veq-zarerav" "$prefix/share/applications/veq-zarerav.desktop"

for size in 16 24 32 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/veq-zarerav.png"
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ]
done

echo "installed layout is complete"
