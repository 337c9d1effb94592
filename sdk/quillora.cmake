# quillora_outside_module(NAME SOURCES... [SUFFIX .ucd] [OUTPUT_NAME name]
#                         [RESOURCES source.txt...])
#
# Builds a library of outside code (a user-code library, the library of a DLL display
# object) against the headers of the SDK alone: a shared object that keeps its Windows
# extension (SUFFIX, ".dll" by default) and leaves the player's functions (winapi.h) to be
# found in the player when it is loaded. Its symbols stay hidden but for the entry points
# it marks with QUILLORA_EXPORT and the tables of quillora/module.h. RESOURCES are
# resource sources (docs/outside-code.md gives their format), named relative to the
# calling folder's sources, that become the library's resource table through
# quillora-rescomp --module.
#
# Included from the player's own tree, the headers are those beside this file and the
# resource compiler is the tree's target; the installed package (QuilloraConfig.cmake)
# sets QUILLORA_SDK_INCLUDE_DIR and QUILLORA_RESCOMP to the installed ones first.
if(NOT DEFINED QUILLORA_SDK_INCLUDE_DIR)
  get_filename_component(QUILLORA_SDK_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
endif()
function(quillora_outside_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SUFFIX;OUTPUT_NAME" "RESOURCES")
  if(NOT ARG_SUFFIX)
    set(ARG_SUFFIX ".dll")
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_RESOURCES)
    if(TARGET quillora-rescomp)
      set(rescomp quillora-rescomp)
    elseif(QUILLORA_RESCOMP)
      set(rescomp ${QUILLORA_RESCOMP})
    else()
      message(FATAL_ERROR "quillora_outside_module(${name}): no resource compiler (quillora-rescomp)")
    endif()
    set(resource_sources)
    foreach(source ${ARG_RESOURCES})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND resource_sources ${source})
    endforeach()
    set(table ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.c)
    add_custom_command(OUTPUT ${table}
      COMMAND ${rescomp} --module ${table} ${resource_sources}
      DEPENDS ${rescomp} ${resource_sources}
      COMMENT "Compiling the resources of ${name}")
    list(APPEND sources ${table})
  endif()
  add_library(${name} MODULE ${sources})
  target_include_directories(${name} PRIVATE ${QUILLORA_SDK_INCLUDE_DIR})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ${ARG_SUFFIX} OUTPUT_NAME ${ARG_OUTPUT_NAME}
                                           C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
