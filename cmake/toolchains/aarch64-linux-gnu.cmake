# Cross build for 64-bit ARM Linux (the boards) in Debian's multiarch layout: the cross compilers
# (gcc/g++-aarch64-linux-gnu) and the :arm64 development packages installed beside the build
# machine's own (scripts/install-deps.sh --aarch64). The compilers search the arm64 multiarch
# folders (/usr/include/aarch64-linux-gnu, /usr/lib/aarch64-linux-gnu) themselves, and CMake
# finds the arm64 libraries and CMake packages there through CMAKE_LIBRARY_ARCHITECTURE, so no
# find-root path is set: /usr stays the one prefix, as in a native build on a board.
#
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkgconf's cross personality: searches only the arm64 .pc folders.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")

# Test programs, gtest's test discovery and any try_run go through the emulator. The arm64 C
# library is installed in the multiarch folders (libc6:arm64), where the programs' loader
# /lib/ld-linux-aarch64.so.1 finds it; the cross toolchain's own copy in /usr/aarch64-linux-gnu
# serves when it is not.
if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
endif()
