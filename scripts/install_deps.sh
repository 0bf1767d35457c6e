#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages a task needs:
#   install_deps.sh        everything: the build, the tests and the demos
#   install_deps.sh demo   the closed-loop demo of scripts/demo.sh alone
# As root: apt-get installs what is missing. Otherwise: lists what to install
# and fails when a required package is missing. An optional package (the
# demo's gnuplot, for the plot) is installed as root, only named otherwise.
# QUOLEX3_DEPS_LIST_ONLY=1 lists as for a user who is not root.
set -euo pipefail
task=${1:-all}
optional=()
if [ "$task" = demo ]; then
  packages=(cmake make g++ libcli11-dev nlohmann-json3-dev)
  optional=(gnuplot-nox)
elif [ "$task" != all ]; then
  echo "usage: $0 [demo]" >&2
  exit 2
else
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
          octave liboctave-dev gnuplot-nox libcli11-dev nlohmann-json3-dev
          coinor-libipopt-dev clang libclang-rt-dev pkgconf libmpfr-dev)
# The cross-platform stage (scripts/cross.sh, scripts/firmware.sh): cross
# compilers, emulators and the bare-metal Arm toolchain with newlib.
packages+=(python3 g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
           g++-mingw-w64-x86-64-posix wine wine64
           gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm)
# The Python package, its tests and demos (pip install offline: Debian's
# scikit-build-core; the packaging tests use virtual environments).
packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib
           python3-dask python3-distributed python3-scikit-build-core python3-pip python3-venv)
# The documentation site and its API reference (scripts/docs.sh).
packages+=(mkdocs mkdocs-material doxygen)
fi
# Debian 12 has scikit-build-core in its backports only: that suite is added
# (its packages are taken only when asked for by name/suite).
backports=
if grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release 2>/dev/null; then
  backports=bookworm-backports
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_optional=()
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && [ "${QUOLEX3_DEPS_LIST_ONLY:-0}" != 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$backports" ] && [[ " ${missing[*]} " == *" python3-scikit-build-core "* ]]; then
    echo "deb http://deb.debian.org/debian $backports main" > /etc/apt/sources.list.d/quolex3-backports.list
    missing=("${missing[@]/#python3-scikit-build-core/python3-scikit-build-core/$backports}")
  fi
  apt-get update -q
  apt-get install -y -q "${missing[@]}" "${missing_optional[@]}"
  exit 0
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "Optional, not installed: ${missing_optional[*]} (the demo then skips the plot)" >&2
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  if [ -n "$backports" ] && [[ " ${missing[*]} " == *" python3-scikit-build-core "* ]]; then
    echo "  (python3-scikit-build-core from $backports: add that suite to apt's sources first)" >&2
  fi
  exit 1
fi
