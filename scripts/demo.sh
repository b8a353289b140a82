#!/usr/bin/env bash
# The main job on built-in sample data: builds everything, lays out a fresh demo
# folder with a collection made from samples/ and a bundled release, and runs the
# release there in this terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ ! -x "$root/samples/make-demo.sh" ]; then
  echo "demo: built tvo and tavo-update in build/src/app; the sample release is not there yet"
  exit 0
fi
"$root/samples/make-demo.sh" "$root/build/src/app" "$root/demo"
cd "$root/demo/work"
# Drive C: is the demo folder, so that the installer's paths stay short
# (C:\COLLECTION, C:\WORK) however deep the clone lies, and its search for
# packet files stays inside the demo.
TAVO_DRIVE_C="$root/demo" TAVO='C:\COLLECTION' exec ./tavo-update
