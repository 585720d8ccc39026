# Installs libqy4c's rules (the core folder of a build) into a fresh prefix, checks the four
# pieces are there, then builds a small C consumer twice: through the CMake package
# (qy4c::qy4c) and through pkg-config.
#
# The library's SONAME carries major.minor below 1.0, and the header's version macros give the
# project version.
#
# cmake -DBUILD_DIR=<build>/core -DWORK=<scratch dir> -DCONSUMER=<dir of consumer.c>
#       -DVERSION=<project version>
#       [-DTOOLCHAIN=<file> -DCC=<compiler> -DCXX=<compiler> -DPKG_CONFIG=<program>
#        -DEMULATOR=<command>]
#       -P check_install.cmake
# The bracketed ones serve a cross build: the consumers are built for its target and run through
# the emulator (a command line, words separated by spaces).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/KorvaneInstallCheck.cmake)
korvane_install_check_begin(BUILD_DIR WORK CONSUMER VERSION)

file(GLOB_RECURSE libs ${prefix}/*/libqy4c.so)
file(GLOB_RECURSE configs ${prefix}/*/cmake/qy4c/qy4cConfig.cmake)
file(GLOB_RECURSE pcs ${prefix}/*/pkgconfig/qy4c.pc)
if(NOT EXISTS ${prefix}/include/qy4c.h OR NOT libs OR NOT configs OR NOT pcs)
    message(FATAL_ERROR "incomplete install: header ${prefix}/include/qy4c.h, library '${libs}', "
                        "package '${configs}', pkg-config '${pcs}'")
endif()
list(GET libs 0 lib)
get_filename_component(libdir ${lib} DIRECTORY)
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" majmin "${VERSION}")
if(CMAKE_MATCH_1 EQUAL 0)
    set(soname libqy4c.so.${majmin})
else()
    set(soname libqy4c.so.${CMAKE_MATCH_1})
endif()
file(READ_SYMLINK ${lib} linked)
if(NOT linked STREQUAL soname OR NOT EXISTS ${libdir}/${soname})
    message(FATAL_ERROR "libqy4c.so links to '${linked}', expected ${soname}")
endif()

# The CMake package.
korvane_build_consumer(${CONSUMER} ${WORK}/cmake_consumer "the consumer (CMake package)")
execute_process(COMMAND ${emulator} ${WORK}/cmake_consumer/qy4c_consumer RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${VERSION} ${VERSION}\n$")
    message(FATAL_ERROR "consumer (CMake package) failed: ${rc}\n${out}")
endif()

# pkg-config, with the compiler the caller would use.
if(NOT PKG_CONFIG)
    find_program(PKG_CONFIG pkg-config REQUIRED)
endif()
if(NOT CC)
    find_program(CC NAMES cc gcc clang REQUIRED)
endif()
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs qy4c RESULT_VARIABLE rc
                OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find qy4c: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${CC} -std=c99 -Wall -Werror ${CONSUMER}/consumer.c ${flags}
                        -o ${WORK}/pc_consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer build through pkg-config failed:\n${out}")
endif()
# The same caller compiled as C++: the header's linkage and types hold there too.
if(NOT CXX)
    find_program(CXX NAMES c++ g++ clang++ REQUIRED)
endif()
execute_process(COMMAND ${CXX} -x c++ -std=c++17 -Wall -Werror ${CONSUMER}/consumer.c ${flags}
                        -o ${WORK}/pc_consumer_cxx
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "C++ consumer build through pkg-config failed:\n${out}")
endif()
set(ENV{LD_LIBRARY_PATH} ${libdir})
foreach(consumer pc_consumer pc_consumer_cxx)
    execute_process(COMMAND ${emulator} ${WORK}/${consumer} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${consumer} (pkg-config) failed: ${rc}\n${out}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "install of libqy4c usable through the CMake package and pkg-config")
