#!/usr/bin/env bash
# The chart view's memory and time for charts of many bars beside an empty chart's, each in a process
# of its own (bench_chart_open): the time to the first frame with the bars, the resident size and the
# high-water mark after it and after scrolling through the whole chart.
#   bench/chartview/chart-memory.sh [build-dir] [bars...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=${*:-0 2000 10000}
for bars in $sizes; do
  echo "== $bars bars"
  QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software} "$build/bin/bench_chart_open" "$bars" 2>/dev/null
done
