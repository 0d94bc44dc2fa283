# One static library per source folder, each able to include only its own
# headers and those of the folders it links. The folders are not reachable from
# the source root: each library sees an include root of its own in the build
# tree that holds a link to its folder and nothing else, and gets the roots of
# the libraries beneath it through their PUBLIC include directories. A header
# of a higher folder included from a lower one is therefore not found, and the
# build fails.
#
#   tressil_layer(<target> <folder> SOURCES <files...> [HEADERS <files...>] [LINKS <targets...>])
#
# <folder> is relative to the source root (hosts/common, say); the target's
# files include each other and the folders beneath as "<folder>/name.h".
# HEADERS, for a folder that holds two libraries, one on the other: the root
# then holds links to those headers only, so that each library sees its own
# part of the folder and, through its links, the parts beneath it.
function(tressil_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "INTERFACE" "" "SOURCES;HEADERS;LINKS")
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(layer_HEADERS)
    file(REMOVE_RECURSE ${root}/${folder})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${layer_HEADERS})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  if(layer_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${layer_LINKS})
  else()
    list(TRANSFORM layer_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${folder}/)
    add_library(${target} STATIC ${layer_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${layer_LINKS})
  endif()
endfunction()
