#!/usr/bin/env bash
# Cross-builds the numeric kernels' tests for AArch64 (cmake/aarch64) and runs them under
# qemu-user, so the NEON lanes run on the architecture they are written for.
#
#   scripts/test-aarch64.sh            fresh build in build/aarch64, then every test program
#   scripts/test-aarch64.sh --reuse    keep the build folder (development)
#
# Needs g++-aarch64-linux-gnu, qemu-user and googletest (scripts/install-deps.sh). Warnings
# fail the build with --werror or KORVANE_WERROR=ON. BUILD_ROOT puts the build elsewhere.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reuse=0
werror="${KORVANE_WERROR:-OFF}"
usage="usage: $0 [--werror] [--reuse]"
while [ $# -gt 0 ]; do
    case "$1" in
        --werror) werror=ON; shift ;;
        --reuse) reuse=1; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

# Passive OpenMP barriers: spinning threads slow an emulated run badly.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu

build="${BUILD_ROOT:-$here/build}/aarch64"
[ "$reuse" = 1 ] || rm -rf "$build"
cmake -S "$here/cmake/aarch64" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR="$werror"
cmake --build "$build" -j "$(nproc)"

failed=()
for t in toolkit_test qy_correction_kernels_test camera_conversion_test; do
    echo "--- $t (qemu-aarch64)"
    qemu-aarch64 "$build/$t" --gtest_brief=1 || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "test-aarch64: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test-aarch64: all test programs passed"
