#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demos need.
# As root: apt-get installs what is missing. Otherwise: lists what to install.
set -euo pipefail
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
          octave liboctave-dev gnuplot-nox libcli11-dev nlohmann-json3-dev
          coinor-libipopt-dev clang libclang-rt-dev pkgconf libmpfr-dev)
# The cross-platform stage (scripts/cross.sh, scripts/firmware.sh): cross
# compilers, emulators and the bare-metal Arm toolchain with newlib.
packages+=(python3 g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
           g++-mingw-w64-x86-64-posix wine wine64
           gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm)
# The Python package, its tests and demos (pip install offline: Debian's
# setuptools and wheel; the packaging test uses a virtual environment).
packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib
           python3-distributed python3-setuptools python3-wheel python3-pip python3-venv)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
else
  echo "Missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
