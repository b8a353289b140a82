#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
dir=$1 secs=${2:-20}
shopt -s nullglob
for target in "$dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$dir/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${secs}s"
  "$target" -max_total_time="$secs" -print_final_stats=0 "$corpus" >"$dir/$name.log" 2>&1 || {
    tail -40 "$dir/$name.log"; echo "fuzz: $name found a fault"; exit 1; }
done
