#!/usr/bin/env bash
# Times a whole start of the program, offscreen, to the end of the interface's boot and to the main
# tree (after the splash's short form, 1.18 s), for a returning user: median of N runs.
#   bench/app/boot-to-main-tree.sh [build/bin/tarvello] [runs]
set -euo pipefail
bin=${1:-build/bin/tarvello}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
boots=() mains=()
for i in $(seq "$runs"); do
  data="$work/data$i"
  mkdir -p "$data/storage" "$work/run$i"
  chmod 700 "$work/run$i"
  # A returning user: the splash seen, onboarding done.
  printf "%s" "{\"tq.splashSeen\":\"1\",\"tq_hasOnboarded\":\"1\"}" > "$data/storage/app.json"
  start=$(date +%s%N)
  QT_QPA_PLATFORM=offscreen TQ_DATA_DIR="$data" XDG_RUNTIME_DIR="$work/run$i" \
    "$bin" > "$work/out$i" 2>&1 &
  pid=$!
  boot="" main=""
  for _ in $(seq 600); do
    now=$(date +%s%N)
    [[ -z "$boot" ]] && grep -q "boot: done" "$work/out$i" && boot=$(( (now - start) / 1000000 ))
    [[ -z "$main" ]] && grep -q "boot: main tree shown" "$work/out$i" && main=$(( (now - start) / 1000000 )) && break
    sleep 0.01
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  boots+=("${boot:-NA}") mains+=("${main:-NA}")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "boot done:        median $(median "${boots[@]}") ms  (runs: ${boots[*]})"
echo "main tree shown:  median $(median "${mains[@]}") ms  (runs: ${mains[*]})"
