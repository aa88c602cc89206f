#!/usr/bin/env bash
# Renders the program's icon (dist/linux/icons/*.svg) to the PNG sizes that
# are installed beside it. Needs rsvg-convert (package librsvg2-bin); run it
# after changing the SVG and commit the PNGs.
set -euo pipefail
icons="$(cd "$(dirname "$0")/../dist/linux/icons" && pwd)"
for svg in "$icons"/*.svg; do
  for size in 48 128; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${svg%.svg}-$size.png"
  done
done
