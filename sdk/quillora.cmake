# quillora_outside_module(NAME SOURCES... [SUFFIX .ucd] [OUTPUT_NAME name]
#                         [RESOURCES source.txt...])
#
# Builds a library of outside code (a user-code library, the library of a DLL display
# object) against the headers of sdk/ alone: a shared object that keeps its Windows
# extension (SUFFIX, ".dll" by default) and leaves the player's functions (winapi.h) to be
# found in the player when it is loaded. Its symbols stay hidden but for the entry points
# it marks with QUILLORA_EXPORT and the tables of quillora/module.h. RESOURCES are
# resource sources (the format of the program's resources/) that become the library's
# resource table through quillora-rescomp --module.
get_filename_component(QUILLORA_SDK_DIR ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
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
    set(table ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.c)
    add_custom_command(OUTPUT ${table}
      COMMAND quillora-rescomp --module ${table} ${ARG_RESOURCES}
      DEPENDS quillora-rescomp ${ARG_RESOURCES}
      COMMENT "Compiling the resources of ${name}")
    list(APPEND sources ${table})
  endif()
  add_library(${name} MODULE ${sources})
  target_include_directories(${name} PRIVATE ${QUILLORA_SDK_DIR})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ${ARG_SUFFIX} OUTPUT_NAME ${ARG_OUTPUT_NAME}
                                           C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
