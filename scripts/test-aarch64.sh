#!/usr/bin/env bash
# Builds the whole tree for AArch64 (the boards' architecture) with Debian's cross compilers and
# :arm64 libraries (cmake/toolchains/aarch64-linux-gnu.cmake), then runs the whole suite on this
# machine under qemu-user: the C++ tests through CTest, which starts every test program through
# qemu-aarch64, and the Python tests under an AArch64 Python, also emulated.
#
#   scripts/test-aarch64.sh            fresh build in build/aarch64, then the whole suite
#   scripts/test-aarch64.sh --reuse    keep the build folder (development)
#
# Needs scripts/install-deps.sh --aarch64. Warnings fail the build with --werror or
# KORVANE_WERROR=ON. BUILD_ROOT puts the build elsewhere; JOBS sets the parallel test count (2).
#
# The AArch64 Python: python3 and numpy cannot be installed for two architectures at once, so
# Debian's arm64 python3.11, numpy, pytest and the libraries they load are unpacked (apt-get
# download, dpkg-deb -x) into build/aarch64-root, once; build/aarch64-root/python3 runs that
# interpreter under qemu-aarch64 with the folder as its root, and is also what the interpreter
# reports as sys.executable, so tests that start Python again stay emulated.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reuse=0
werror="${KORVANE_WERROR:-OFF}"
jobs="${JOBS:-2}"
usage="usage: $0 [--werror] [--reuse]"
while [ $# -gt 0 ]; do
    case "$1" in
        --werror) werror=ON; shift ;;
        --reuse) reuse=1; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

for tool in aarch64-linux-gnu-g++ qemu-aarch64 aarch64-linux-gnu-pkg-config; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-aarch64: $tool missing: run scripts/install-deps.sh --aarch64" >&2
        exit 1
    fi
done

# Passive OpenMP barriers: spinning threads slow an emulated run badly.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

build_root="${BUILD_ROOT:-$here/build}"
build="$build_root/aarch64"
root="$build_root/aarch64-root"

# --- The emulated Python -----------------------------------------------------------------------
# arm64 packages (libraries of the C++ code too, so the module loads from the root alone);
# arch-independent ones are pure Python.
root_packages=(
    libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64 libgomp1:arm64 libspdlog1.10:arm64 libfmt9:arm64
    python3.11-minimal:arm64 libpython3.11-minimal:arm64 libpython3.11-stdlib:arm64
    libexpat1:arm64 zlib1g:arm64 libssl3:arm64 libbz2-1.0:arm64 libffi8:arm64 liblzma5:arm64
    libuuid1:arm64
    python3-numpy:arm64 libblas3:arm64 liblapack3:arm64 libgfortran5:arm64
    python3-pytest python3-pluggy python3-packaging python3-iniconfig python3-py python3-attr
    python3-more-itertools
)
make_root() {
    # The candidate versions name the root: a package update makes a new one.
    local want
    want="$(apt-cache policy "${root_packages[@]}" 2>/dev/null | awk '/^[^ ]/ {p=$1} /Candidate:/ {print p, $2}')"
    if [ -x "$root/python3" ] && [ "$(cat "$root/.packages" 2>/dev/null)" = "$want" ]; then
        echo "test-aarch64: AArch64 Python in $root (unchanged)"
        return
    fi
    echo "test-aarch64: unpacking Debian's arm64 Python into $root"
    rm -rf "$root" "$root.debs"
    mkdir -p "$root" "$root.debs"
    # As the caller: apt's own download user may not write into the build folder.
    (cd "$root.debs" && apt-get download -q -o APT::Sandbox::User="$(id -un)" \
        "${root_packages[@]}" 2>&1 | grep -v '^Get:' || true)
    local n=0
    for deb in "$root.debs"/*.deb; do
        dpkg-deb -x "$deb" "$root"
        n=$((n + 1))
    done
    if [ "$n" -ne "${#root_packages[@]}" ]; then
        echo "test-aarch64: downloaded $n of ${#root_packages[@]} packages for the AArch64 Python" >&2
        exit 1
    fi
    rm -rf "$root.debs"
    # The links that the alternatives system makes at install time: numpy loads libblas.so.3 and
    # liblapack.so.3 from the library folder.
    local lib="$root/usr/lib/aarch64-linux-gnu"
    ln -sf blas/libblas.so.3 "$lib/libblas.so.3"
    ln -sf lapack/liblapack.so.3 "$lib/liblapack.so.3"
    # Byte code compiled once, by this machine's python3.11 (the same version; byte code does not
    # depend on the architecture): the tests run with PYTHONDONTWRITEBYTECODE, and compiling
    # numpy and pytest anew under emulation at every interpreter start costs seconds each.
    /usr/bin/python3 -m compileall -q -j 0 -s "$root" -p / \
        "$root/usr/lib/python3.11" "$root/usr/lib/python3/dist-packages" >/dev/null || true
    # -0 makes the interpreter see this script as its own path (sys.executable).
    cat > "$root/python3" <<'EOF'
#!/bin/sh
# Debian's arm64 python3.11 under qemu-aarch64, this folder as its root (scripts/test-aarch64.sh).
root="$(cd "$(dirname "$0")" && pwd)"
exec qemu-aarch64 -L "$root" -0 "$root/python3" "$root/usr/bin/python3.11" "$@"
EOF
    chmod +x "$root/python3"
    "$root/python3" -c "import numpy, pytest" || {
        echo "test-aarch64: the AArch64 Python in $root does not import numpy and pytest" >&2
        exit 1
    }
    printf '%s\n' "$want" > "$root/.packages"
}

seconds() { date +%s; }
t0=$(seconds)
make_root
t1=$(seconds)

# --- Build -------------------------------------------------------------------------------------
[ "$reuse" = 1 ] || rm -rf "$build"
cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON -DKORVANE_WERROR="$werror" \
    -DKORVANE_TEST_PYTHON="$root/python3"
cmake --build "$build" -j "$(nproc)"
t2=$(seconds)

# --- Tests -------------------------------------------------------------------------------------
# Generous time-outs: an emulated program runs several times slower than a native one.
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 || status=$?
t3=$(seconds)
echo "test-aarch64: AArch64 Python $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s"
if [ "$status" -ne 0 ]; then
    echo "test-aarch64: failed" >&2
    exit "$status"
fi
echo "test-aarch64: the whole suite passed under qemu-aarch64"
