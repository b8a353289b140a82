#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any
# is missing. Safe to run again; does nothing when everything is there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libncurses-dev libcli11-dev libgtest-dev libgmock-dev
  clang libclang-rt-14-dev            # libFuzzer and sanitizers
  clang-format                        # the house format, checked by scripts/build.sh
  tmux                                # real-terminal tests
  lhasa unar jlha-utils default-jre-headless  # peer LHA programs for format checks
  openjdk-17-jdk-headless             # compiles the small Java packer of the codec peer test
  python3                             # tests/archive/data/make_packets.py: the independent packet fixtures
  cups-bsd                            # lpr: the system print spooler
  hyperfine                           # benchmarks
  time                                # /usr/bin/time: peak resident sizes in the benchmarks
  man-db groff-base                   # manual pages: man -l renders and checks them
  dpkg-dev file                       # the Debian package: dpkg-shlibdeps, and file to find the programs
  lintian                             # the Debian package's checks
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
