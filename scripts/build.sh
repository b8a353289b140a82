#!/usr/bin/env bash
# Configures and builds one build tree, warnings as errors (the project's own
# builds and CI). Usage: scripts/build.sh [DIR [cmake options...]]
# TAVO_TARGETS="a b" in the environment builds only those targets (and what
# they need) instead of everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON "$@" >/dev/null
targets=()
[ -z "${TAVO_TARGETS:-}" ] || read -ra targets <<<"--target $TAVO_TARGETS"
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
