# KORVANE_SANITIZE=address : AddressSanitizer + UndefinedBehaviorSanitizer, failing on the first report
# KORVANE_SANITIZE=thread  : ThreadSanitizer
# KORVANE_SANITIZE=undefined : UndefinedBehaviorSanitizer alone (the long fuzz runs' faster build;
#                              no memory checks)
if(KORVANE_SANITIZE STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(KORVANE_SANITIZE STREQUAL "undefined")
    set(_san -fsanitize=undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(KORVANE_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KORVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KORVANE_SANITIZE must be empty, 'address', 'undefined' or 'thread'")
endif()
if(DEFINED _san)
    add_compile_options(${_san})
    add_link_options(${_san})
    # The OpenMP runtime is not instrumented; ThreadSanitizer would report its internal
    # synchronisation as races, so sanitizer builds run the serial paths.
    if(KORVANE_SANITIZE STREQUAL "thread")
        set(KORVANE_USE_OPENMP OFF CACHE BOOL "" FORCE)
    endif()
endif()

# Fuzz builds instrument every library for coverage, so the fuzz targets explore the code they
# link and not only their own few lines.
if(KORVANE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Per-pixel kernels in fuzz builds: comparison tracing lets libFuzzer solve the magic values and
# limits of parsers and checks, but in a kernel it is a call on every loop test of every pixel
# (half to two thirds of a frame target's time) and finds nothing there. The sources named keep
# their edge coverage and lose only that; loaders, checks and glue keep both.
function(korvane_fuzz_kernels)
    if(KORVANE_FUZZ)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
                     -fno-sanitize-coverage=trace-cmp)
    endif()
endfunction()
