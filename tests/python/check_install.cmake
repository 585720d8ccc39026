# Installs the build into a fresh prefix and uses it from a folder outside the source tree, the
# way Debian's python3 finds an install under /usr/local: the package's site folder is the one
# the interpreter itself searches for /usr/local, moved to the test prefix. Then the installed
# korvane tool reports the project version, and a C++ program builds against the camera's
# installed C++ API (find_package(KorvaneCamera)) and opens the virtual camera.
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch dir> -DPYTHON=<interpreter> -DVERSION=<version>
#         -DCONSUMER=<dir of the C++ consumer> [-DTOOLCHAIN=<file> -DEMULATOR=<command>]
#         -P check_install.cmake
# The bracketed ones serve a cross build: PYTHON is then the emulated interpreter, which also
# runs the tool, and the C++ consumer is built for the target and run through the emulator.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KorvaneInstallCheck.cmake)
korvane_install_check_begin(BUILD_DIR WORK PYTHON VERSION CONSUMER)

# The folders of sys.path under /usr/local, as this interpreter has them.
execute_process(
    COMMAND ${PYTHON} -S -c "import site, sys; site.main(); print(';'.join(p for p in sys.path if p.startswith('/usr/local/')))"
    RESULT_VARIABLE rc OUTPUT_VARIABLE local_paths OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR local_paths STREQUAL "")
    message(FATAL_ERROR "${PYTHON} searches nothing under /usr/local")
endif()
set(pythonpath "")
foreach(p ${local_paths})
    string(REGEX REPLACE "^/usr/local" "${prefix}" p "${p}")
    list(APPEND pythonpath ${p})
endforeach()
string(REPLACE ";" ":" pythonpath "${pythonpath}")

# A folder outside the source and build trees, so that nothing there can be imported instead.
string(RANDOM LENGTH 8 tag)
set(outside /tmp/korvane-install-test-${tag})
file(MAKE_DIRECTORY ${outside})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PYTHONPATH=${pythonpath}
            ${PYTHON} -c "import KorvaneDepthCamera as k; c = k.KorvaneCamera(); print(k.__file__, k.__version__, c.getControlExt(k.TOFControl.CONFIG_DIR_EXT) == '')"
    WORKING_DIRECTORY ${outside}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${prefix}/.* ${VERSION} True")
    file(REMOVE_RECURSE ${outside})
    message(FATAL_ERROR "import from the install failed (${rc}), PYTHONPATH ${pythonpath}: ${out}${err}")
endif()

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PYTHONPATH=${pythonpath}
            ${PYTHON} ${prefix}/bin/korvane --version
    WORKING_DIRECTORY ${outside}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${outside})
if(NOT rc EQUAL 0 OR NOT out STREQUAL "korvane ${VERSION}\n")
    message(FATAL_ERROR "installed korvane --version (${rc}): ${out}${err}")
endif()

# The camera's C++ API.
korvane_build_consumer(${CONSUMER} ${WORK}/camera_consumer "C++ consumer of KorvaneCamera")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                        ${emulator} ${WORK}/camera_consumer/camera_consumer
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "C++ consumer of KorvaneCamera failed (${rc}):\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
