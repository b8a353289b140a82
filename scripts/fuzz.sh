#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
# The packet readers start from the packets in tests/archive/data (made
# outside this system): fuzz_directory from the files, fuzz_lzhuf_decode from
# the packed streams of their LZHUF items, each behind its two-byte count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1 secs=${2:-20}
data="$root/tests/archive/data"
seeds="$dir/fuzz-seeds"
shopt -s nullglob

u8() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
u32() { od -An -tu4 --endian=little -j "$2" -N4 "$1" | tr -d ' '; }
# $3 bytes of file $1 from offset $2.
bytes() { dd if="$1" bs=64K iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }

# Walks the headers of packet $1 from its first one and writes a seed per
# "-tv1-" item into directory $2.
lzhuf_seeds() {
  local packet=$1 out=$2 at len method packed unpacked name_length start count
  at=$(grep -obUa -m1 -- '-tv' "$packet" | head -1 | cut -d: -f1) || return 0
  at=$((at - 2))
  while :; do
    len=$(u8 "$packet" "$at")
    [ -n "$len" ] && [ "$len" -ne 0 ] || break
    method=$(bytes "$packet" $((at + 2)) 5)
    packed=$(u32 "$packet" $((at + 7)))
    unpacked=$(u32 "$packet" $((at + 11)))
    name_length=$(u8 "$packet" $((at + 186)))
    start=$((at + 189 + name_length))
    if [ "$method" = "-tv1-" ]; then
      count=$((unpacked > 16383 ? 16383 : unpacked))
      {
        printf "\\$(printf %o $((count & 255)))\\$(printf %o $((count >> 8)))"
        bytes "$packet" "$start" "$packed"
      } >"$out/$(basename "$packet" .TVO)_$at"
    fi
    at=$((start + packed))
  done
}

rm -rf "$seeds"
mkdir -p "$seeds/fuzz_directory" "$seeds/fuzz_lzhuf_decode"
for packet in "$data"/*.TVO; do
  cp "$packet" "$seeds/fuzz_directory/"
  lzhuf_seeds "$packet" "$seeds/fuzz_lzhuf_decode"
done

for target in "$dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$dir/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seed_dirs=()
  [ -d "$seeds/$name" ] && seed_dirs=("$seeds/$name")
  echo "fuzz: $name for ${secs}s${seed_dirs:+ (seeds: ${seed_dirs[0]#"$dir/"})}"
  "$target" -max_total_time="$secs" -print_final_stats=0 "$corpus" "${seed_dirs[@]}" >"$dir/$name.log" 2>&1 || {
    tail -40 "$dir/$name.log"; echo "fuzz: $name found a fault"; exit 1; }
done
