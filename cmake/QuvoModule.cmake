# quvo_add_module(<target> DEFINITION <file.def> OBJECTS <object-library>...
#                 [LIBRARIES <lib>...] [LINK_OPTIONS <opt>...]
#                 [OUTPUT_DIRECTORY <dir>])
#
# A plug-in module as a host loads it: the objects linked into a shared
# module without the "lib" prefix, its name and exports from its module
# definition (plus the window system's resource table), every symbol
# resolved at link time, linked against the contract and the window system.
include(ModuleDefinition)

function(quvo_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEFINITION;OUTPUT_DIRECTORY"
    "OBJECTS;LIBRARIES;LINK_OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DEFINITION OR NOT arg_OBJECTS)
    message(FATAL_ERROR "quvo_add_module(${target}): needs DEFINITION and OBJECTS")
  endif()
  set(objects "")
  foreach(library IN LISTS arg_OBJECTS)
    list(APPEND objects "$<TARGET_OBJECTS:${library}>")
  endforeach()
  add_library(${target} MODULE ${objects})
  target_link_libraries(${target} PRIVATE quvosdk pmwin ${arg_LIBRARIES})
  target_link_options(${target} PRIVATE ${arg_LINK_OPTIONS})
  # Sanitized, the runtimes live in the program, not in a library the module
  # could name, so the module's sanitizer calls stay unresolved until loaded.
  if(NOT QUVO_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  endif()
  module_definition(${target} "${arg_DEFINITION}" EXTRA_EXPORTS PmModuleResources)
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  endif()
endfunction()
