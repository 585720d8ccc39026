#!/usr/bin/env bash
# Installs the amd64 packages (scripts/package.sh) into a clean Debian 12 root and uses them the
# way a user would, from outside the source tree; then purges them and checks that nothing of
# them stays behind. Run as root (debootstrap, chroot, mounts).
#
#   scripts/package-test.sh [--debs DIR] [--root DIR] [--keep]
#
# The clean root is a debootstrap "minbase" folder of bookworm from the Debian mirror this
# machine's apt uses (build/pkgtest/root; a tarball of it is kept in build/pkgtest/ so that a
# second run skips the download). Inside it, after a file list is taken:
#   - apt installs the .deb files (their dependencies come from the mirror),
#   - python3 streams 10 depth frames from the virtual camera through KorvaneDepthCamera,
#   - a C program built with `pkg-config qy4c`, a CMake project with find_package(qy4c) and a
#     C++ one with find_package(KorvaneCamera) link and run,
#   - `korvane --version` prints the project version, `korvane doctor` runs,
#   - apt purges the packages (and the dependencies they pulled in); the file list must then
#     equal the first one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${BUILD_ROOT:-$here/build}/pkgtest"
debs="${BUILD_ROOT:-$here/build}/deb-amd64"
root="$work/root"
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --debs) debs="$2"; shift 2 ;;
        --root) root="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package-test: unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root" >&2; exit 1; }
ls "$debs"/*.deb >/dev/null 2>&1 || { echo "package-test: no .deb in $debs (scripts/package.sh)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "package-test: apt-get install debootstrap" >&2; exit 1; }
version="$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"

# The mirror of this machine's apt sources (deb822 or one-line form).
mirror="$(sed -n 's/^URIs: *\([^ ]*\/debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)"
mirror="${mirror:-http://deb.debian.org/debian}"

mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
    # Never remove the root while anything is still mounted inside it (the host's /dev!).
    if grep -q " $root/" /proc/mounts; then
        echo "package-test: mounts remain under $root; not removing it" >&2
    elif [ "$keep" -eq 0 ]; then
        rm -rf "$root"
    fi
}
trap cleanup EXIT

t0=$(date +%s)
mkdir -p "$work"
tarball="$work/bookworm-minbase.tar"
rm -rf "$root"
if [ -f "$tarball" ]; then
    mkdir -p "$root" && tar -C "$root" -xf "$tarball"
else
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 20 "$work/debootstrap.log" >&2; echo "package-test: debootstrap failed" >&2; exit 1; }
    tar -C "$root" -cf "$tarball" .
fi
t_root=$(date +%s)
echo "package-test: clean root ($mirror, bookworm minbase) in $((t_root - t0)) s"

for m in proc sys dev; do
    mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /sys "$root/sys" && mounted+=("$root/sys")
mount --rbind /dev "$root/dev" && mounted+=("$root/dev")
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
        HOME=/tmp/home LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "$1"
}
apt_quiet="-y -q -o Dpkg::Use-Pty=0 --no-install-recommends"

# The compilers the consumers need, before the first file list: they are not the packages'.
in_root "apt-get update -q >/dev/null && apt-get install $apt_quiet gcc g++ libc6-dev make cmake pkgconf >/dev/null"
# Every file of the root but the ones apt, dpkg and the test itself keep changing, and the
# backups the shadow tools make of /etc/group and /etc/gshadow: korvane-tools adds the system
# group i2c where it is missing, and a system group stays after a purge (files may still carry
# its id), as Debian's policy has it.
snapshot() {
    in_root "find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root \
        -o -path /run -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
        -o -path /var/lib/dpkg -o -path /etc/group- -o -path /etc/gshadow- \\) -prune -o -print | sort" >"$1"
}
snapshot "$work/before.txt"
t_tools=$(date +%s)
echo "package-test: compilers in the root in $((t_tools - t_root)) s"

mkdir -p "$root/tmp/debs" "$root/tmp/home" "$root/tmp/consumers"
cp "$debs"/*.deb "$root/tmp/debs/"
cp "$here/tests/core/install/consumer.c" "$here/tests/core/install/CMakeLists.txt" "$root/tmp/consumers/"
mkdir -p "$root/tmp/consumers/camera"
cp "$here"/tests/python/camera_consumer/* "$root/tmp/consumers/camera/"
in_root "apt-get install $apt_quiet /tmp/debs/*.deb >/tmp/install.log || { tail -n 30 /tmp/install.log; exit 1; }"
t_install=$(date +%s)
echo "package-test: packages installed in $((t_install - t_tools)) s:"
in_root "dpkg-query -W -f='  \${Package} \${Version}\n' | grep -E 'qy4c|korvane'"

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
# Everything below runs in /tmp/home: no source tree anywhere in the root.
in_root 'cd /tmp/home && python3 -c "
import KorvaneDepthCamera as k
cam = k.KorvaneCamera()
assert cam.open(k.TOFConnect.USB, 1) == k.TOFErrorCode.KorvaneSuccess, k.lastError()
assert cam.start(k.TOFOutput.DEPTH) == k.TOFErrorCode.KorvaneSuccess, k.lastError()
n = 0
for frame in cam.frames(timeout=5000, count=10):
    d = frame.getDepthData()
    assert d.shape == (480, 640), d.shape
    n += 1
cam.close()
print(\"python: %d frames from the virtual VGA camera, module %s in %s\" % (n, k.__version__, k.__file__))
assert n == 10
"' || fail "python streaming"
in_root 'cd /tmp/consumers && cc -std=c99 -Wall -Werror consumer.c $(pkg-config --cflags --libs qy4c) -o pc_consumer && ./pc_consumer' \
    | grep -qx "$version $version" || fail "C program through pkg-config"
echo "package-test: C program through pkg-config qy4c: ok"
in_root 'cmake -S /tmp/consumers -B /tmp/consumers/b >/dev/null && cmake --build /tmp/consumers/b >/dev/null && /tmp/consumers/b/qy4c_consumer' \
    | grep -qx "$version $version" || fail "CMake project with find_package(qy4c)"
echo "package-test: CMake project with find_package(qy4c): ok"
in_root 'cmake -S /tmp/consumers/camera -B /tmp/consumers/cb >/dev/null && cmake --build /tmp/consumers/cb >/dev/null && cd /tmp/home && /tmp/consumers/cb/camera_consumer' \
    || fail "C++ project with find_package(KorvaneCamera)"
echo "package-test: C++ project with find_package(KorvaneCamera): ok"
out="$(in_root 'cd /tmp/home && korvane --version')"
[ "$out" = "korvane $version" ] || fail "korvane --version printed '$out'"
echo "package-test: $out"
in_root 'cd /tmp/home && korvane doctor; echo "doctor exit $?"' | sed 's/^/  /' || true
in_root 'test -f /lib/udev/rules.d/60-korvane.rules && man -w korvane >/dev/null 2>&1 || test -f /usr/share/man/man1/korvane.1.gz' \
    || fail "udev rules or manual page missing"
t_use=$(date +%s)

in_root "apt-get purge $apt_quiet \$(dpkg-query -W -f='\${Package}\n' | grep -E '^(libqy4c|libkorvanecamera|python3-korvanedepthcamera|korvane-tools)') >/tmp/purge.log 2>&1 && apt-get autoremove --purge $apt_quiet >>/tmp/purge.log 2>&1 || { tail -n 30 /tmp/purge.log; exit 1; }"
snapshot "$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/leftovers.diff"; then
    cat "$work/leftovers.diff" >&2
    fail "the purge left files behind (or removed others)"
fi
t_end=$(date +%s)
echo "package-test: purge leaves nothing behind"
echo "package-test: passed in $((t_end - t0)) s (root $((t_root - t0)) s, compilers $((t_tools - t_root)) s," \
     "install $((t_install - t_tools)) s, use $((t_use - t_install)) s, purge $((t_end - t_use)) s)"
