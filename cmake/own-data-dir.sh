#!/bin/sh
# Runs a test program with a data folder of its own below $TQ_TEST_DATA_ROOT, so test processes run
# side by side never contend for one storage lock nor read what another left. The folder is named by
# the program's pid (exec keeps it) and the start time; the folders of programs no longer running are
# removed first. The program creates its folder only if it writes data.
root=${TQ_TEST_DATA_ROOT:?}
for dir in "$root"/*.*; do
  [ -d "$dir" ] || continue
  pid=${dir##*/}
  pid=${pid%%.*}
  case $pid in '' | *[!0-9]*) continue ;; esac
  [ -d "/proc/$pid" ] || rm -rf "$dir"
done
TQ_DATA_DIR="$root/$$.$(date +%s%N)"
export TQ_DATA_DIR
exec "$@"
