#!/usr/bin/env bash
# Start-up time of Corvel, offscreen, from process start to the first shown
# main window, as the program measures it. Runs it N times (default 5) with a
# fresh data folder each time and prints every figure and the median.
#   bench/startup/startup_time.sh [BIN_DIR] [N]
set -euo pipefail
bin="${1:-build/bin}"
runs="${2:-5}"
export QT_QPA_PLATFORM=offscreen
times=()
for i in $(seq "$runs"); do
  data="$(mktemp -d)"
  "$bin/Corvel" --data-dir "$data" --report-start >"$data/out.txt" 2>/dev/null &
  pid=$!
  for _ in $(seq 300); do grep -q "window shown" "$data/out.txt" 2>/dev/null && break; sleep 0.05; done
  own=$(sed -n 's/.*after \([0-9]*\) ms.*/\1/p' "$data/out.txt")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  times+=("${own:-0}")
  echo "run $i: window shown after ${own:-?} ms"
  rm -rf "$data"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "median: ${sorted[$(( runs / 2 ))]} ms"
