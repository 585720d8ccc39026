#!/usr/bin/env bash
# Builds the Debian packages of the project with debhelper (debian/), then checks them with
# lintian; any lintian error fails the script.
#
#   scripts/package.sh                  amd64 (this machine)
#   scripts/package.sh --arch arm64     cross-built for AArch64 boards (needs the cross compiler
#                                       and the :arm64 development packages:
#                                       scripts/install-deps.sh --aarch64)
#
# Packages: libqy4c<major.minor> (the shared library, named after its SONAME), libqy4c-dev,
# libkorvanecamera-dev (the camera's C++ API), python3-korvanedepthcamera and korvane-tools.
# The build runs in a copy of the tree, build/deb-<arch>/src; the .deb files, the .changes file
# and lintian's report (lintian.txt) land in build/deb-<arch>/. ccache is used when installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="$(dpkg --print-architecture)"
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) arch="${2:?--arch needs amd64 or arm64}"; shift 2 ;;
        --arch=*) arch="${1#--arch=}"; shift ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
case "$arch" in amd64|arm64) ;; *) echo "package: --arch amd64 or arm64, not $arch" >&2; exit 2 ;; esac

for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || {
        echo "package: $tool missing: apt-get install debhelper dh-python lintian" >&2; exit 1; }
done

# One version: the CMake project's. The changelog's newest entry must carry it.
version="$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
changelog_version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
if [ "$version" != "$changelog_version" ]; then
    echo "package: CMakeLists.txt says $version, debian/changelog $changelog_version:" \
         "add a changelog entry (dch -v $version)" >&2
    exit 1
fi

out="${BUILD_ROOT:-$here/build}/deb-$arch"
src="$out/src"
rm -rf "$out"
mkdir -p "$src"
# The tree as git sees it, uncommitted changes included, without build folders.
git -C "$here" ls-files -z --cached --others --exclude-standard |
    (cd "$here" && xargs -0 tar --no-recursion -cf - 2>/dev/null || true) |
    tar -C "$src" -xf -
[ -f "$src/debian/control" ] || { echo "package: copying the tree failed" >&2; exit 1; }

if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
build_args=(-b -us -uc)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    build_args+=(-a"$arch")
    # Cross: the compilers, pkg-config and the Python module's file name of the target.
    # (pybind11 would name the module after the build machine's interpreter).
    multiarch="$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
    pyver="$(/usr/bin/python3 -c 'import sys; print("%d%d" % sys.version_info[:2])')"
    # pybind11 drops a given PYTHON_MODULE_EXTENSION at the first configure unless it believes
    # the interpreter unchanged since the last one, hence PYBIND11_PYTHON_EXECUTABLE_LAST.
    export KORVANE_CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$here/cmake/toolchains/$multiarch.cmake \
        -DPYTHON_MODULE_EXTENSION=.cpython-$pyver-$multiarch.so \
        -DPYBIND11_PYTHON_EXECUTABLE_LAST=/usr/bin/python3"
    [ -f "$here/cmake/toolchains/$multiarch.cmake" ] || {
        echo "package: no cmake/toolchains/$multiarch.cmake for $arch" >&2; exit 1; }
fi

echo "package: building $version for $arch in $src (log: $out/build.log)"
start=$(date +%s)
if ! (cd "$src" && dpkg-buildpackage "${build_args[@]}") >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "package: dpkg-buildpackage failed (full log: $out/build.log)" >&2
    exit 1
fi
echo "package: built in $(( $(date +%s) - start )) s:"
(cd "$out" && ls -1 ./*.deb)

# The Python module must carry the target's name (the interpreter there imports nothing else).
multiarch="$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
module="$(dpkg-deb -c "$out"/python3-korvanedepthcamera_*_"$arch".deb | grep -o '_core\..*\.so$' || true)"
if ! [[ "$module" =~ ^_core\.cpython-[0-9]+-$multiarch\.so$ ]]; then
    echo "package: the Python module in python3-korvanedepthcamera is '$module', not named for $multiarch" >&2
    exit 1
fi

changes="$(ls "$out"/*.changes)"
# Running as root is what CI does; lintian only warns about it.
lintian --fail-on error --info --tag-display-limit 0 "$changes" >"$out/lintian.txt" 2>&1 &&
    status=0 || status=$?
grep -E '^[EW]:' "$out/lintian.txt" | sort | uniq -c || true
if [ $status -ne 0 ] || grep -q '^E:' "$out/lintian.txt"; then
    echo "package: lintian reports errors (full report: $out/lintian.txt)" >&2
    exit 1
fi
echo "package: lintian: no errors ($out/lintian.txt)"
