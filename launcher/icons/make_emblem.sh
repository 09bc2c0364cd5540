#!/usr/bin/env bash
# Draws the launcher's emblem, a blue disc with a white ring, at every window icon size (ImageMagick).
# The PNGs are committed; run this only to change the emblem.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    # Drawn at 1024 px and scaled down, so every size is smoothly edged.
    convert -size 1024x1024 xc:none \
        -fill '#139cff' -draw 'circle 512,512 512,16' \
        -fill none -stroke white -strokewidth 112 -draw 'circle 512,512 512,248' \
        -resize "${size}x${size}" -strip -define png:exclude-chunks=date,time \
        "png32:emblem-${size}.png"
done
