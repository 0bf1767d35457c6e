#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The main job: the vehicle-stability MPC in closed loop through a
# sine-with-dwell manoeuvre at 80 km/h. Installs what the demo needs (the
# compiler, CMake, CLI11 and nlohmann-json; gnuplot for the plot, optional),
# builds only the demo and runs it: the summary, then where the trajectory
# and the plot are. Extra arguments go to the demo (closed_loop --help lists
# them); BUILD_DIR overrides the build folder (default build/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh demo
build=${BUILD_DIR:-build/demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_BUILD_TESTS=OFF \
  -DQUOLEX3_BUILD_BENCH=OFF -DQUOLEX3_BUILD_MEX=OFF -DQUOLEX3_BUILD_PYTHON=OFF \
  -DQUOLEX3_BUILD_IPOPT_COMPARE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target closed_loop >/dev/null
"$build"/tools/closed_loop/closed_loop --manoeuvre sine-with-dwell --speed 80 \
  --quiet --out out/closed_loop "$@"
