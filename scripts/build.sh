#!/usr/bin/env bash
# Configures and builds one build tree, warnings as errors (the project's own
# builds and CI). Usage: scripts/build.sh [DIR [cmake options...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
