#!/bin/sh
# The screenshot of the gallery in doc/gallery.png: the demo's sample set, put on a hard-disk image
# as `make demo` does, converted from inside it with --gallery, and the page taken by headless
# chromium.
#   tools/gallery_screenshot.sh [BUILD [OUT.png]]   (BUILD: build; OUT: doc/gallery.png)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
shot="${2:-$here/../doc/gallery.png}"
browser="$(command -v chromium || command -v chromium-browser || true)"
if [ -z "$browser" ]; then
  echo "gallery_screenshot: chromium is not installed (scripts/install-deps test)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/out"
"$build/make_samples" "$work/data" > /dev/null
python3 "$here/disk_images.py" "$work/GAME.HDI" "$work"/data/*
# From inside the work directory, so that the page names the files as a user would type them.
(cd "$work" && "$build/kelpview" --gallery -c 'GAME.HDI\*.*' out > /dev/null)
sandbox=""
[ "$(id -u)" -ne 0 ] || sandbox="--no-sandbox"  # chromium's sandbox refuses to run as root
# shellcheck disable=SC2086
"$browser" --headless --disable-gpu --no-first-run --hide-scrollbars $sandbox \
  --force-device-scale-factor=1 --force-color-profile=srgb --user-data-dir="$work/profile" \
  --window-size=1280,960 --virtual-time-budget=5000 --screenshot="$work/gallery.png" \
  "file://$work/out/index.html" 2> /dev/null
mv "$work/gallery.png" "$shot"
echo "gallery_screenshot: $shot"
