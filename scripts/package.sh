#!/usr/bin/env bash
# Builds the Debian package as a packager builds from source (a Release build
# with the default flags, where warnings stay warnings), then unpacks it and
# runs what it holds. Usage: scripts/package.sh [BUILD_DIR] (default build-release/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-release}
fail() { echo "package: $*" >&2; exit 1; }

# Tests and benchmarks are left out: the main build compiles and runs them.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF -DTAVO_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
rm -f "$dir"/tavo_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
deb=$dir/tavo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in $dir"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libstdc++6; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for file in usr/bin/tvo usr/bin/tavo-update usr/bin/klipad usr/share/man/man1/tvo.1.gz \
    usr/share/man/man1/tavo-update.1.gz usr/share/man/man1/klipad.1.gz \
    usr/share/bash-completion/completions/tvo usr/share/bash-completion/completions/klipad \
    usr/share/doc/tavo/README.md usr/share/doc/tavo/copyright usr/share/doc/tavo/changelog.gz \
    usr/share/doc/tavo/samples/NEWFOR.311; do
  [ -e "$unpacked/$file" ] || fail "$(basename "$deb") lacks /$file"
done
bin=$unpacked/usr/bin
"$bin/tvo" --version
"$bin/tvo" --help >/dev/null
# The installer answers these without a terminal.
setsid -w "$bin/tavo-update" --version </dev/null
setsid -w "$bin/tavo-update" --help </dev/null >/dev/null
setsid -w "$bin/klipad" --version </dev/null
setsid -w "$bin/klipad" --help </dev/null >/dev/null
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The packaged (stripped) installer still takes a release behind it.
printf 'program x;\r\nbegin end.\r\n' >"$unpacked/NEW.PAS"
(cd "$unpacked" && "$bin/tvo" add RELEASE.TVO NEW.PAS --packet-name CRT.TVO >/dev/null &&
  "$bin/tvo" bundle "$bin/tavo-update" RELEASE.TVO -o installer >/dev/null) || fail "bundle with the packaged installer failed"
# Debian's package checks: an error or a warning fails; the informational
# tags are shown. Its note that it runs as root (as CI does) is left out.
status=0
report=$(lintian --fail-on error,warning --display-info "$deb" 2>"$unpacked/lintian.err") || status=$?
grep -v 'running with root privileges' "$unpacked/lintian.err" >&2 || true
[ -z "$report" ] || printf 'lintian: %s\n' "${report//$'\n'/$'\n'lintian: }"
if ((status != 0)) || grep -qE '^[EW]: ' <<<"$report"; then
  fail "lintian finds fault with $(basename "$deb") (exit $status)"
fi
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB), Depends: $depends"
