#!/usr/bin/env bash
# The whole-process figures for huge inputs and long imports, one table: a chart of 10,000 bars
# opened beside an empty one (memory above it, time to the first frame), a 100,000-song playlist
# link (time until the picker shows and until its songs are in, the main thread's longest gap), 200
# files of 5 MB into a playlist and 5,000 small ones with the column following (wall time, longest
# gap, the column's move), and a 1 GB backing (wall time, longest gap, peak memory). Given a second
# build folder (an older tree's), its figures stand beside as "before"; a program it lacks shows "-".
#   bench/data/hostile-input.sh [build-dir] [before-build-dir]
set -uo pipefail
after=${1:-build}
before=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {  # run <build> <tag>
  local b=$1 tag=$2 bin=$1/bin
  [ -x "$bin/bench_chart_open" ] && for bars in 0 10000; do
    QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software} timeout 300 "$bin/bench_chart_open" $bars >"$out/$tag.chart$bars" 2>/dev/null
  done
  [ -x "$bin/bench_playlist_import" ] && timeout 300 "$bin/bench_playlist_import" 100000 >"$out/$tag.picker" 2>/dev/null
  for g in playlists_import playlists_column backing_import; do
    [ -x "$bin/bench_$g" ] && timeout 600 "$bin/bench_$g" --benchmark_format=json >"$out/$tag.$g" 2>/dev/null
  done
}

run "$after" after
[ -n "$before" ] && run "$before" before

python3 - "$out" "$([ -n "$before" ] && echo 1 || echo 0)" <<'PY'
import json, os, re, sys
out, with_before = sys.argv[1], sys.argv[2] == "1"

def text(tag, name):
    p = os.path.join(out, f"{tag}.{name}")
    return open(p).read() if os.path.exists(p) and os.path.getsize(p) else None

def line(tag, name, step, field):  # "<step> <ms> ms  rss <MB> MB  peak <MB> MB"
    t = text(tag, name)
    m = t and re.search(rf"^{step}\s+([\d.]+) ms\s+rss\s+([\d.]+) MB\s+peak\s+([\d.]+) MB", t, re.M)
    return float(m.group({"ms": 1, "rss": 2, "peak": 3}[field])) if m else None

def value(tag, name, key):
    t = text(tag, name)
    m = t and re.search(rf"^{key}\s+([\d.]+)", t, re.M)
    return float(m.group(1)) if m else None

def counter(tag, name, key):
    t = text(tag, name)
    if not t:
        return None
    try:
        runs = json.loads(t[t.index("{"):])["benchmarks"]
    except (ValueError, KeyError):
        return None
    return runs[0].get(key) if runs else None

def above(tag):
    a, e = line(tag, "chart10000", "opened", "rss"), line(tag, "chart0", "opened", "rss")
    return a - e if a is not None and e is not None else None

def peak_above(tag):
    a, e = line(tag, "chart10000", "scrolled", "peak"), line(tag, "chart0", "opened", "rss")
    return a - e if a is not None and e is not None else None

def picker(tag):  # the old program had no worker read: its picker came after the whole read, one block
    v = line(tag, "picker", "picker", "ms")
    return v if v is not None else line(tag, "picker", "read", "ms")

def songs(tag):  # the old program listed them once the whole read was done
    v = line(tag, "picker", "songs", "ms")
    r, l = line(tag, "picker", "read", "ms"), line(tag, "picker", "listed", "ms")
    return v if v is not None else (r + l if r is not None and l is not None else None)

rows = [
    ("chart, 10,000 bars", "memory above an empty chart, MB", above, "<= 50"),
    ("", "peak while scrolled through, above empty, MB", peak_above, ""),
    ("", "time to the first frame, ms", lambda t: line(t, "chart10000", "opened", "ms"), "<= 1000"),
    ("playlist link, 100,000 songs", "until the picker shows, ms", picker, "<= 2000"),
    ("", "until its songs are in, ms", songs, ""),
    ("", "main thread's longest gap, ms", lambda t: value(t, "picker", "gap") if value(t, "picker", "gap") is not None else picker(t), ""),
    ("200 files of 5 MB", "wall time, s", lambda t: counter(t, "playlists_import", "wall_s"), ""),
    ("", "main thread's longest gap, ms", lambda t: counter(t, "playlists_import", "longest_gap_ms"), "<= 100"),
    ("5,000 files, column open", "wall time, s", lambda t: counter(t, "playlists_column", "wall_s"), "<= 60"),
    ("", "main thread's longest gap, ms", lambda t: counter(t, "playlists_column", "longest_gap_ms"), "<= 100"),
    ("", "one Alt+Down, ms", lambda t: counter(t, "playlists_column", "move_ms"), "<= 16"),
    ("backing of 1 GB", "wall time, s", lambda t: counter(t, "backing_import", "wall_s"), ""),
    ("", "main thread's longest gap, ms", lambda t: counter(t, "backing_import", "longest_gap_ms"), "<= 100"),
    ("", "peak memory, MB", lambda t: counter(t, "backing_import", "peak_rss_mb"), ""),
]
fmt = lambda v: "-" if v is None else f"{v:.1f}"
head = ["input", "figure"] + (["before"] if with_before else []) + ["after", "goal"]
table = [head] + [[a, b] + ([fmt(f("before"))] if with_before else []) + [fmt(f("after")), g] for a, b, f, g in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(head))]
for r in table:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
PY
