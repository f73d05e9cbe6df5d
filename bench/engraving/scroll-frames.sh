#!/usr/bin/env bash
# Frames of the engraved 200-bar, 4-track song scrolling in a 1280x800 window under Qt Quick's
# software renderer: each frame moves the list 40 px, so systems keep entering and being painted.
#   bench/engraving/scroll-frames.sh [build-dir] [frames]
set -euo pipefail
build=${1:-build}
frames=${2:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_notation_fixtures" "$work"
QT_QUICK_BACKEND=software QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$build/bin/engrave_gallery" "$work/example-4x200.gp5" --tracks all --bars 4 --scroll-frames "$frames"
