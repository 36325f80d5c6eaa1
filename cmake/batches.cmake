# Unity batches: a folder's sources compiled as one file. The JSON and Qt templates are then
# parsed, instantiated and compiled once per folder instead of once per file, which halves a
# build from clean, but an edit to one file compiles its whole folder again. So batches are
# for builds made once: CI (.ci/run), Release builds and the packaging scripts' own build
# folders. A developer's build compiles file by file.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set(kestrune_unity_default ON)
else()
    set(kestrune_unity_default OFF)
endif()
option(KESTRUNE_UNITY "Compile each folder's sources as one batch (CI, Release)" ${kestrune_unity_default})

# Batches never cross a folder, so a helper private to one subsystem's file only has to be
# unique within that folder.
function(kestrune_batch target)
    if(NOT KESTRUNE_UNITY)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
        if(source MATCHES "\\.(cpp|c)$")
            get_filename_component(folder ${source} DIRECTORY)
            string(REPLACE "/" "_" group "${folder}")
            set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
