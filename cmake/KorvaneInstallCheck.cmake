# Shared steps of the install checks (tests/core/install/check_install.cmake,
# tests/python/check_install.cmake), run with cmake -P.
#
# korvane_install_check_begin(VAR...): every named variable must be set; installs BUILD_DIR into
# a fresh ${WORK}/prefix (sets `prefix`) and splits EMULATOR into the list `emulator`.
macro(korvane_install_check_begin)
    foreach(v ${ARGN})
        if(NOT DEFINED ${v})
            message(FATAL_ERROR "${v} not set")
        endif()
    endforeach()
    file(REMOVE_RECURSE ${WORK})
    set(prefix ${WORK}/prefix)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cmake --install failed (${rc})")
    endif()
    separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
endmacro()

# korvane_build_consumer(SOURCE_DIR BINARY_DIR WHAT): configures and builds a CMake project
# against ${prefix} (for the target of TOOLCHAIN when given); stops with WHAT and the build's
# output when either step fails.
function(korvane_build_consumer source_dir binary_dir what)
    set(toolchain "")
    if(TOOLCHAIN)
        set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${source_dir} -B ${binary_dir}
                            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release ${toolchain}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0)
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary_dir}
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    endif()
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} did not build:\n${out}")
    endif()
endfunction()
