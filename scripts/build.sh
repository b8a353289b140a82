#!/usr/bin/env bash
# Configures and builds one build tree, warnings as errors (the project's own
# builds and CI). Usage: scripts/build.sh [DIR [cmake options...]]
# TAVO_TARGETS="a b" in the environment builds only those targets (and what
# they need) instead of everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
# The house format (.clang-format): a source file that clang-format would
# change fails the build, naming the file. `clang-format -i FILE` mends it.
if ! command -v clang-format >/dev/null; then
  echo "build: clang-format is missing (scripts/deps.sh installs it)" >&2
  exit 1
fi
if [ -d "$root/.git" ] || [ -f "$root/.git" ]; then
  sources=$(git -C "$root" ls-files '*.cpp' '*.h')
else
  sources=$(cd "$root" && find src tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
unformatted=$(cd "$root" && printf '%s\n' $sources | xargs -P "$(nproc)" -n 16 \
  clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "build: not in the house format (clang-format -i FILE mends it):" >&2
  printf '  %s\n' $unformatted >&2
  exit 1
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON "$@" >/dev/null
targets=()
[ -z "${TAVO_TARGETS:-}" ] || read -ra targets <<<"--target $TAVO_TARGETS"
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
