# Warning set every target of the project compiles with (g++ and clang alike).
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wshadow>)

# GCC's maybe-uninitialized analysis misfires on sanitizer-instrumented code (g++ 12 flags
# libstdc++'s own <regex> internals); the other builds keep the warning.
if(KORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(korvane_warnings INTERFACE
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
endif()

# KORVANE_WERROR (CI): any warning of the set above fails the build.
if(KORVANE_WERROR)
    target_compile_options(korvane_warnings INTERFACE -Werror)
endif()
