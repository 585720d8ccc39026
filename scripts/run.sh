#!/usr/bin/env bash
# The main job: builds the Python module, the processing SDK and the korvane tool, then
# captures depth frames from the attached camera, or, when none is attached, from the virtual
# VGA camera (USB camera 1: raw frames through the whole SDK). Prints centre depth and frame
# rate per frame and leaves colour depth images (PNG) and .npy arrays behind.
#
#   scripts/run.sh                       10 frames into ./korvane-capture/
#   scripts/run.sh --index 0             the virtual HQVGA camera instead
#   scripts/run.sh -n 30 -o shots --ply  any `korvane capture` options
#
# The build goes to build/run; set BUILD_ROOT to put it elsewhere.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_ROOT:-$here/build}/run"

log="$build/build.log"
mkdir -p "$build"
echo "run: building the Python module and the korvane tool in $build (log: $log)"
if ! { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release \
             -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF &&
       cmake --build "$build" -j "$(nproc)" --target korvane_python; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run: build failed (full log: $log)" >&2
    exit 1
fi
exec "$build/bin/korvane" capture "$@"
