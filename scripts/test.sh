#!/usr/bin/env bash
# Runs every test: the unit, component, terminal and peer tests in a normal
# build, the unit tests again under AddressSanitizer and UBSan, and a short run
# of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" "$root/build-asan" -DTAVO_SANITIZE=ON -DTAVO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L unit

echo "== fuzz (short runs)"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DTAVO_FUZZ=ON -DTAVO_TESTS=OFF -DTAVO_BENCH=OFF
"$root/scripts/fuzz.sh" "$root/build-fuzz" 20
