# korvane_add_subsystems(FOLDER...)
#   adds each folder (relative to the calling CMakeLists.txt) with add_subdirectory. A listed
#   folder without a CMakeLists.txt fails the configure and names every such folder: a list that
#   silently skips a folder hides a subsystem that was renamed, moved or not yet checked in.
#   The check runs over the whole list before anything is added, so it fails fast.
function(korvane_add_subsystems)
    set(missing "")
    foreach(sub IN LISTS ARGN)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
            list(APPEND missing ${sub})
        endif()
    endforeach()
    if(missing)
        file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
        list(JOIN missing ", " names)
        message(FATAL_ERROR "Subsystem folder(s) listed in ${here} without a CMakeLists.txt: "
                            "${names}")
    endif()
    foreach(sub IN LISTS ARGN)
        add_subdirectory(${sub})
    endforeach()
endfunction()
