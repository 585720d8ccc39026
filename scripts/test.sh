#!/usr/bin/env bash
# Builds the project from scratch and runs the whole test suite (C++ and Python) through CTest.
#
#   scripts/test.sh                   release build with assertions, every test
#   scripts/test.sh --sanitize asan   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   scripts/test.sh --sanitize tsan   ThreadSanitizer, the tests labelled "threaded"
#
# The build goes to build/<flavour>; set BUILD_ROOT to put it elsewhere.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize="$2"; shift 2 ;;
        *) echo "usage: $0 [--sanitize asan|tsan]" >&2; exit 2 ;;
    esac
done

# The GNU OpenMP runtime spins at barriers by default, which on a shared or loaded machine
# makes parallel loops many times slower; tests never need the spinning.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

flavour="${sanitize:-release}"
build="${BUILD_ROOT:-$here/build}/$flavour"
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON)
ctest_args=(--output-on-failure --timeout 900)
case "$sanitize" in
    "") ;;
    asan) cmake_args+=(-DKORVANE_SANITIZE=address) ;;
    tsan) cmake_args+=(-DKORVANE_SANITIZE=thread); ctest_args+=(-L threaded) ;;
    *) echo "unknown sanitizer '$sanitize' (asan or tsan)" >&2; exit 2 ;;
esac

rm -rf "$build"
cmake -S "$here" -B "$build" "${cmake_args[@]}"
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest "${ctest_args[@]}" -j "$(nproc)"
