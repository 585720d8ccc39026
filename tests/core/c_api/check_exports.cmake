# Fails unless the dynamic symbol table of LIB defines exactly the C functions of qy4c.h.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${out}")
set(names "")
foreach(line ${lines})
    string(STRIP "${line}" name)
    list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected QySDKCreate QySDKDestroy QySDKGetPhaseImage QySDKInit QySDKIsSingleFreq
             QySDKSetCaliData QySDKSetConfig QySDKSetSingleFreq QySDKStart)
# Frame tags.
list(APPEND expected QySDKGetPhaseImageTagged)
# Auto exposure.
list(APPEND expected QySDKGetAEIntTime QySDKGetAutoExposure QySDKSetAutoExposure)
# Errors.
list(APPEND expected QySDKGetLastError)
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exports: ${names}\nexpected: ${expected}")
endif()
