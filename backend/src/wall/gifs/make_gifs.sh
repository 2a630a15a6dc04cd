#!/bin/sh
# Draws the wall's bundled GIFs from catalogue.tsv: for each line, a small animated GIF
# (a word pulsing on its colour) and its preview, 100 px wide. Same input, same bytes.
# Usage: make_gifs.sh CONVERT CATALOGUE OUT_DIR
set -eu
convert="$1" catalogue="$2" out="$3"
mkdir -p "$out"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -f "$font" ] && font_arg="-font $font" || font_arg=""
grep -v '^#' "$catalogue" | while IFS='	' read -r id title keywords bg accent word; do
  [ -n "$id" ] || continue
  set --
  for size in 30 34 38 42 38 34; do
    set -- "$@" "(" -size 200x150 "xc:$bg" -gravity center $font_arg -pointsize "$size" \
      -fill "$accent" -annotate +0+0 "$word" ")"
  done
  "$convert" -delay 14 -loop 0 "$@" -layers Optimize +set date:create +set date:modify \
    "$out/$id.gif"
  "$convert" "$out/$id.gif" -coalesce -resize 100x -layers Optimize "$out/${id}_preview.gif"
done
