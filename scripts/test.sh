#!/usr/bin/env bash
# Builds the project from scratch and runs the whole test suite (C++ and Python) through CTest.
#
#   scripts/test.sh                   release build with assertions, every test
#   scripts/test.sh --sanitize asan   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   scripts/test.sh --sanitize tsan   ThreadSanitizer, the tests labelled "threaded"
#   scripts/test.sh --werror          warnings fail the build (what CI runs; or KORVANE_WERROR=ON)
#   scripts/test.sh --reuse           keep the build folder and rebuild only what changed
#                                     (development; CI always starts from scratch)
#
# Without --reuse the build folder is removed first, so the run shows what a fresh checkout
# does. The build goes to build/<flavour>; set BUILD_ROOT to put it elsewhere.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=""
reuse=0
werror="${KORVANE_WERROR:-OFF}"
usage="usage: $0 [--sanitize asan|tsan] [--werror] [--reuse]"
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize)
            [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
            sanitize="$2"; shift 2 ;;
        --werror) werror=ON; shift ;;
        --reuse) reuse=1; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

# The GNU OpenMP runtime spins at barriers by default, which on a shared or loaded machine
# makes parallel loops many times slower; tests never need the spinning.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

flavour="${sanitize:-release}"
build="${BUILD_ROOT:-$here/build}/$flavour"
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON -DKORVANE_WERROR="$werror")
ctest_args=(--output-on-failure --timeout 900)
case "$sanitize" in
    "") ;;
    asan) cmake_args+=(-DKORVANE_SANITIZE=address) ;;
    tsan) cmake_args+=(-DKORVANE_SANITIZE=thread); ctest_args+=(-L threaded) ;;
    *) echo "unknown sanitizer '$sanitize' (asan or tsan)" >&2; exit 2 ;;
esac

[ "$reuse" = 1 ] || rm -rf "$build"
cmake -S "$here" -B "$build" "${cmake_args[@]}"
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest "${ctest_args[@]}" -j "$(nproc)"
