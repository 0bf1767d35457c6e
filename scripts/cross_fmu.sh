#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The FMUs' Windows x86-64 binaries (part of scripts/cross.sh): builds the
# two FMU libraries and the minimal importer with MinGW in the configured
# cross build DIR, packs the DLLs beside the host binaries into the release
# build's four FMUs (building those first when missing), and runs the
# importer under wine on each FMU's Windows binary: a few samples, a saved
# state replayed bit for bit. When the release suite's FMPy environment is
# there, FMPy validates the packed FMUs too.
#   scripts/cross_fmu.sh DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "$1")
jobs=${2:-2}
release=$PWD/build/release
cmake --build "$dir" -j "$jobs" --target Quolex3Controller Quolex3Vehicle fmu_importer
if [ ! -f "$release/fmu/Quolex3Controller.fmu" ]; then
  cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release > "$dir/fmu-release.configure.log"
  cmake --build "$release" -j "$jobs" --target fmu
fi
for fmu in Quolex3Controller Quolex3Vehicle Quolex3Controller-fmi2 Quolex3Vehicle-fmi2; do
  id=${fmu%-fmi2}
  if [ "$fmu" = "$id" ]; then host=x86_64-linux windows=x86_64-windows; else host=linux64 windows=win64; fi
  work=$release/fmu/work
  cmake -DOUT="$release/fmu/$fmu.fmu" -DSTAGE="$work/$fmu/stage" \
    -DDESCRIPTION="$work/$fmu/modelDescription.xml" -DBUILD_DESCRIPTION="$work/$id/buildDescription.xml" \
    -DLIBRARY="$release/interface/fmi/$id.so" -DPLATFORM=$host -DSOURCES="$work/sources.txt" \
    -DWINDOWS_LIBRARY="$dir/interface/fmi/$id.dll" -DWINDOWS_PLATFORM=$windows \
    -P interface/fmi/package_fmu.cmake
  echo "$fmu.fmu: binaries/$host and binaries/$windows"
  cmake -DFMU="$release/fmu/$fmu.fmu" -DIMPORTER="$dir/interface/fmi/fmu_importer.exe" \
    -DWORK="$dir/fmu-import/$fmu" -DEMULATOR=wine -P tests/fmi/run_importer.cmake
done
if [ -x "$release/fmpy-venv/bin/python" ]; then
  "$release/fmpy-venv/bin/python" - "$release"/fmu/*.fmu <<'PY'
import os, sys
from fmpy.validation import validate_fmu
problems = {f: validate_fmu(f) for f in sys.argv[1:]}
for f, p in problems.items():
    print("validate_fmu(%s): %s" % (os.path.basename(f), p or "no problems"))
sys.exit(any(problems.values()))
PY
fi
