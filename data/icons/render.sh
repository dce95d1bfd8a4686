#!/usr/bin/env bash
# Renders the PNG sizes of the icon from its SVG (rsvg-convert, from
# librsvg2-bin). The PNGs are committed; run this after changing the SVG and
# look at the 16 px one before committing.
set -euo pipefail
cd "$(dirname "$0")"
svg=hicolor/scalable/apps/tarnovel.svg
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "hicolor/${size}x${size}/apps/tarnovel.png"
done
