#!/usr/bin/env bash
# The main job: the vehicle-stability MPC in closed loop through a
# sine-with-dwell manoeuvre at 80 km/h. Installs what is missing, builds,
# runs, prints the summary and where the trajectory and the plot are.
# Extra arguments go to the demo (closed_loop --help lists them);
# BUILD_DIR overrides the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target closed_loop >/dev/null
"$build"/examples/closed_loop/closed_loop --manoeuvre sine-with-dwell --speed 80 \
  --quiet --out out/closed_loop "$@"
