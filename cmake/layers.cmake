# The layers of the house (scripts/layers.txt), the include trees that keep a target to its own
# layer and the layers below it, and the checks of the include rule in the build.

# TESSARI_LAYERS: the layers, lowest first; TESSARI_LAYER_<layer>: the folders of each.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/layers.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/layers.txt tessari_layer_lines REGEX "^[a-z]")
set(TESSARI_LAYERS "")
foreach(line ${tessari_layer_lines})
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words layer)
  list(APPEND TESSARI_LAYERS ${layer})
  set(TESSARI_LAYER_${layer} ${words})
endforeach()

# The include rule, read from the sources as a step of the build (scripts/check_layers.sh): an
# include beside the file ("../x.hpp") is found whatever the include trees hold, so the check
# runs before any target of the layers compiles, and again whenever a source changes; what the
# compiles open is checked after them (tessari_layer_checked).
file(GLOB_RECURSE tessari_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/core/* ${PROJECT_SOURCE_DIR}/src/*)
set(tessari_layers_stamp ${PROJECT_BINARY_DIR}/layers_checked.stamp)
add_custom_command(OUTPUT ${tessari_layers_stamp}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_layers.sh
  COMMAND ${CMAKE_COMMAND} -E touch ${tessari_layers_stamp}
  DEPENDS ${tessari_layer_sources} ${PROJECT_SOURCE_DIR}/scripts/check_layers.sh
    ${PROJECT_SOURCE_DIR}/scripts/include_lines.awk ${PROJECT_SOURCE_DIR}/scripts/layers.txt
  COMMENT "Checking that every include points down"
  VERBATIM)
add_custom_target(tessari_layers_checked ALL DEPENDS ${tessari_layers_stamp})

# tessari_layer_includes(<target> <folder>...): gives <target> an include tree that holds only
# <folder>s (paths from the top of the tree; "core" is core's loose headers), as links to the
# sources. A library that gets its own folders this way and the trees of the layers below through
# what it links finds no header of a layer above it: an #include of one does not compile.
function(tessari_layer_includes target)
  set(tree ${CMAKE_CURRENT_BINARY_DIR}/layer_includes/${target})
  # Made afresh, so that a folder that left the layer leaves the tree (links are removed, never
  # followed).
  file(REMOVE_RECURSE ${tree})
  foreach(folder ${ARGN})
    if(folder STREQUAL "core")
      file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*.hpp)
      file(MAKE_DIRECTORY ${tree}/core)
      foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${tree}/core/${name} SYMBOLIC)
      endforeach()
    else()
      get_filename_component(parent ${tree}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${tree})
  tessari_layer_checked(${target} ${ARGN})
endfunction()

# The include rule on what the compiler opened (scripts/check_opened_headers.sh): with Ninja its
# deps log holds each object's list, other generators leave it beside the object.
if(CMAKE_GENERATOR MATCHES "^Ninja")
  set(tessari_opened_lists ${CMAKE_MAKE_PROGRAM})
else()
  set(tessari_opened_lists -)
endif()

# tessari_layer_checked(<target> <folder>...): <target>, code of the layer that holds <folder>s,
# waits for the include check, and before it links (or archives) its objects, every file their
# compiles opened is checked against the layer of its source. An include that reaches a layer
# above fails the build here, however it was spelled and whichever file held it.
function(tessari_layer_checked target)
  add_dependencies(${target} tessari_layers_checked)
  string(JOIN "," folders ${ARGN})
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_opened_headers.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR} ${tessari_opened_lists} ${folders} $<TARGET_OBJECTS:${target}>
    VERBATIM COMMAND_EXPAND_LISTS)
endfunction()

# tessari_link_check(<library>): an executable of every object of <library> and nothing else of
# its own, linked against what <library> links (the layers below it). A call into a layer above
# leaves a symbol undefined, and the build fails here.
function(tessari_link_check library)
  set(main ${CMAKE_CURRENT_BINARY_DIR}/link_check_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(${library}_link_check ${main})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()
