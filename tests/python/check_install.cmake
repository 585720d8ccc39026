# Installs the build into a fresh prefix and imports the Python package from there with a bare
# environment: the installed module must find the installed libqy4c on its own.
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch dir> -DPYTHON=<interpreter> -P check_install.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
            PYTHONPATH=${WORK}/prefix/lib/python3/dist-packages
            ${PYTHON} -c "import KorvaneDepthCamera as k; c = k.KorvaneCamera(); print(k.__file__, c.getControlExt(k.TOFControl.CONFIG_DIR_EXT) == '')"
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${WORK}/prefix/.* True")
    message(FATAL_ERROR "import from the install failed (${rc}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
