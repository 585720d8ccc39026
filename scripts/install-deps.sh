#!/usr/bin/env bash
# Installs everything the project needs to build, test and run, from Debian 12 packages only.
# Run as root (or through sudo) on a fresh machine; running it again is harmless.
#
#   build-essential cmake     compiler and build system
#   clang libclang-rt-14-dev  second compiler; sanitizer and libFuzzer runtimes
#   libspdlog-dev libfmt-dev  the SDK's console logger
#   pybind11-dev python3-dev  the Python extension module, built against /usr/bin/python3
#   python3-numpy             numpy arrays returned by the module
#   python3-pytest            the Python tests
#   libgtest-dev libgmock-dev C++ unit tests
#   libbenchmark-dev          benchmarks in bench/
#   g++-aarch64-linux-gnu     cross compiler: the numeric kernels' tests built for AArch64 (NEON)
#   qemu-user                 runs those AArch64 test programs on this machine
#   googletest                GoogleTest sources, built for AArch64 by scripts/test-aarch64.sh
#   pkgconf                   pkg-config: the install test builds a consumer of libqy4c through it
#
# --with-browser adds chromium: the browser test of `korvane view` drives headless Chromium (it
# skips without it). CI passes it; nothing else in the project needs a browser.
set -euo pipefail

packages=(
    build-essential cmake clang libclang-rt-14-dev
    libspdlog-dev libfmt-dev
    pybind11-dev python3-dev python3-numpy python3-pytest
    libgtest-dev libgmock-dev libbenchmark-dev
    g++-aarch64-linux-gnu qemu-user googletest pkgconf
)

if [ "${1:-}" = "--with-browser" ]; then
    packages+=(chromium)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
