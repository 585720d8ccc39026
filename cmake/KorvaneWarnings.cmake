# Warning set every target of the project compiles with (g++ and clang alike).
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wshadow>)

# KORVANE_WERROR (CI): any warning of the set above fails the build.
if(KORVANE_WERROR)
    target_compile_options(korvane_warnings INTERFACE -Werror)
endif()
