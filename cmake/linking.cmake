# After an edit to the core, every library and program that holds it links again, so link
# time is part of the edit-compile loop.

# gold (from binutils) links these in about half the time the default linker takes here;
# most of a link is the debug information.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold KESTRUNE_HAVE_GOLD)
option(KESTRUNE_GOLD "Link with gold" ${KESTRUNE_HAVE_GOLD})
if(KESTRUNE_GOLD)
    add_link_options(-fuse-ld=gold)
endif()

# The static libraries are only ever linked here, never installed, so they can be thin
# archives: a list of the object files rather than a copy of them. Copying the core's
# objects, with their debug information, took a second of every rebuild.
foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
