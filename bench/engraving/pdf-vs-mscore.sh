#!/usr/bin/env bash
# A PDF of each of ten score files made by our print path (score_pdf, every track) and by MuseScore 3
# (`mscore3 -o x.pdf`), one after the other in one run; prints both wall times (best of N runs), the
# ratio and the page counts. The MusicXML files come from MuseScore's own demo scores, exported by it.
#   bench/engraving/pdf-vs-mscore.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$here/platform/notation/tests/fixtures
corpus=$here/../shared/corpus/guitarpro
[ -d "$corpus" ] || corpus=/work/shared/corpus/guitarpro
command -v mscore3 >/dev/null || { echo "mscore3 is not installed (apt-get install musescore3)"; exit 1; }
[ -x "$build/bin/score_pdf" ] || { echo "no $build/bin/score_pdf: build the target score_pdf"; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

demos=$(ls -d /usr/share/mscore3-*/demos 2>/dev/null | head -1)
files=()
for d in Unclaimed_Gift Dynamic_Strings Fugue_1 Reunion; do
  src=$(ls "$demos/$d".msc? 2>/dev/null | head -1) || true
  [ -n "$src" ] && mscore3 -o "$work/$d.musicxml" "$src" >/dev/null 2>&1 && files+=("$work/$d.musicxml")
done
for f in "$fixtures/musescore-lyrics.musicxml" "$fixtures/tuxguitar-chord.gp3" "$fixtures/tuxguitar-repeats.gp5" \
         "$corpus/testIrrTuplet.gp4" "$corpus/volta.gp5" "$corpus/bend.gp5"; do
  [ -f "$f" ] && files+=("$f") || echo "missing $f"
done

ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
best() { local b=999999 t; for _ in $(seq "$runs"); do t=$(ms "$@"); (( t < b )) && b=$t; done; echo $b; }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages/{print $2}'; }

printf '%-28s %8s %8s %7s %6s %6s\n' file ours_ms mscore_ms ratio pages ms_pages
worst=999
for f in "${files[@]}"; do
  b=$(basename "$f")
  ours=$(best "$build/bin/score_pdf" "$f" "$work/ours.pdf" --tracks 0,1,2,3,4,5,6,7)
  theirs=$(best mscore3 -o "$work/ms.pdf" "$f")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.1f", (a > 0) ? b / a : 0}')
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN{print (r < w) ? r : w}')
  printf '%-28s %8d %8d %6sx %6s %6s\n' "$b" "$ours" "$theirs" "$ratio" "$(pages "$work/ours.pdf")" "$(pages "$work/ms.pdf")"
done
echo "slowest ratio: ${worst}x (goal: at least 2x on every file)"
