#!/usr/bin/env bash
# Checks the gallery's screen grab against ImageMagick's: a window of three
# colours (xwud showing a picture) on a display without a window manager,
# read by both, must give the same pixels.
#   tools/gallery/grab_check.sh GALLERY FOLDER     (under a display)
set -euo pipefail
gallery=$1
dir=$2
mkdir -p "$dir"
convert -size 96x64 xc:'#1f6e3c' -fill '#c8a050' -draw 'rectangle 0,0 47,31' \
        -fill '#3050e0' -draw 'rectangle 48,32 95,63' "xwd:$dir/pattern.xwd"
xwud -in "$dir/pattern.xwd" &
shown=$!
trap 'kill $shown 2>/dev/null' EXIT
for _ in $(seq 100); do
  xwininfo -root -tree | grep -q ' 96x64+' && break
  sleep 0.1
done
"$gallery" --grab "$dir/gallery.png"
import -window root "$dir/import.png"
colours=$(identify -format %k "$dir/gallery.png")
if [ "$colours" -lt 3 ]; then
  echo "grab_check: the gallery's picture holds $colours colours, the pattern alone 3"
  exit 1
fi
differ=$(compare -metric AE "$dir/gallery.png" "$dir/import.png" null: 2>&1) || true
if [ "$differ" != 0 ]; then
  echo "grab_check: the gallery's picture and import's differ ($differ pixels)"
  exit 1
fi
echo "grab_check: the same $(identify -format %wx%h "$dir/gallery.png") pixels as import"
