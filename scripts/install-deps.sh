#!/usr/bin/env bash
# Installs everything the project needs to build, test and run, from Debian 12 packages only.
# Run as root (or through sudo) on a fresh machine; running it again is harmless and, when
# everything is present, does not touch apt at all.
#
#   build-essential cmake     compiler and build system
#   clang libclang-rt-14-dev  second compiler; sanitizer and libFuzzer runtimes
#   libspdlog-dev libfmt-dev  the SDK's console logger
#   pybind11-dev python3-dev  the Python extension module, built against /usr/bin/python3
#   python3-numpy             numpy arrays returned by the module
#   python3-pytest            the Python tests
#   libgtest-dev libgmock-dev C++ unit tests
#   libbenchmark-dev          benchmarks in bench/
#   pkgconf                   pkg-config: the install test builds a consumer of libqy4c through it
#
# Options (any order):
#   --with-browser  adds chromium: the browser test of `korvane view` drives headless Chromium
#                   (it skips without it). CI passes it; nothing else in the project needs a browser.
#   --aarch64       adds what the AArch64 build of the whole tree needs (scripts/test-aarch64.sh,
#                   cmake/toolchains/aarch64-linux-gnu.cmake): Debian's arm64 architecture
#                   (dpkg --add-architecture), the cross compilers, qemu-user to run the programs,
#                   the cross pkg-config (pkgconf:arm64 gives aarch64-linux-gnu-pkg-config) and
#                   the :arm64 development packages of the libraries above. They install beside
#                   the amd64 ones (multiarch); apt may bring shared amd64 libraries to the same
#                   version as their arm64 twins, it removes nothing.
set -euo pipefail

usage="usage: $0 [--with-browser] [--aarch64]"
browser=0
aarch64=0
for arg in "$@"; do
    case "$arg" in
        --with-browser) browser=1 ;;
        --aarch64) aarch64=1 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

packages=(
    build-essential cmake clang libclang-rt-14-dev
    libspdlog-dev libfmt-dev
    pybind11-dev python3-dev python3-numpy python3-pytest
    libgtest-dev libgmock-dev libbenchmark-dev
    pkgconf
)
[ "$browser" = 0 ] || packages+=(chromium)
if [ "$aarch64" = 1 ]; then
    # The Python tests' emulated interpreter is not installed: scripts/test-aarch64.sh unpacks
    # Debian's arm64 python3.11 and numpy into its build folder (python3 and numpy cannot be
    # installed for two architectures at once).
    packages+=(
        gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user pkgconf:arm64
        libspdlog-dev:arm64 libfmt-dev:arm64
        libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
        zlib1g-dev:arm64 libpython3.11-dev:arm64 libgomp1:arm64
    )
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

new_arch=0
if [ "$aarch64" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
    new_arch=1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ "$new_arch" = 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg run to finish instead of failing on its lock.
apt_opts=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${apt_opts[@]}" update -q
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get "${apt_opts[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
