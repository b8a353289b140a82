#!/usr/bin/env bash
# Runs every test: the unit, component, terminal, peer and manual-page tests in
# a normal build, the unit tests again under AddressSanitizer and UBSan, those
# of the layers that start threads under ThreadSanitizer, a short run of each
# fuzz target, and the Debian package from a Release build with the default
# flags, unpacked, its programs run and lintian's checks passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" | tee "$log"

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" "$root/build-asan" -DTAVO_SANITIZE=ON -DTAVO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L unit | tee -a "$log"

echo "== thread sanitizer build (TSan): platform, archive, installer, reader"
# The threads of the programs start in these layers: the worker facility
# (platform), the codec's threaded search, the pack-ahead and the batch
# commit (archive), the installer that starts the last two, the collection
# search (reader). Only their test executables are built; ctest finds no
# tests of the others there. A race ends the test at once.
TAVO_TARGETS="test_platform test_archive test_installer test_reader" \
  "$root/scripts/build.sh" "$root/build-tsan" -DTAVO_TSAN=ON -DTAVO_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L unit | tee -a "$log"

echo "== fuzz (short runs)"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DTAVO_FUZZ=ON -DTAVO_TESTS=OFF -DTAVO_BENCH=OFF
"$root/scripts/fuzz.sh" "$root/build-fuzz" 20

echo "== Debian package (Release build, default flags)"
"$root/scripts/package.sh" "$root/build-release"

# ctest stops the script above on any failure (pipefail), so every count here passed.
total=$(grep -oE 'tests failed out of [0-9]+' "$log" | awk '{s += $5} END {print s + 0}')
echo "all: $total passed, 0 failed"
