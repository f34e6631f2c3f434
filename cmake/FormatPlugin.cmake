# add_format_plugin(NAME SOURCES src...)
#
# Builds a format as the object library NAME_format (linked into the format's
# tests) and as the plug-in NAME.so in the plug-in folder, which exports the
# nine entry points and nothing else. The sources must include one file that
# uses REFCORE_EXPORT_FORMAT, named in PLUGIN_SOURCE.
function(add_format_plugin name)
  cmake_parse_arguments(ARG "" "PLUGIN_SOURCE" "SOURCES" ${ARGN})
  add_library(${name}_format OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_format PUBLIC refcore)
  target_include_directories(${name}_format PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${name} MODULE ${ARG_PLUGIN_SOURCE})
  target_link_libraries(${name} PRIVATE ${name}_format refcore)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${REFCORE_PLUGIN_DIR}
    BUILD_RPATH "$ORIGIN/${REFCORE_PLUGIN_TO_LIB}"
    INSTALL_RPATH "$ORIGIN/${REFCORE_PLUGIN_TO_LIB}")
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  if(NOT REFCORE_SANITIZE AND NOT REFCORE_SANITIZE_THREADS)
    # Sanitizer runtimes are resolved from the executable, so only an
    # unsanitized plug-in can be checked for unresolved names.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  install(TARGETS ${name} LIBRARY DESTINATION ${REFCORE_PLUGIN_SUBDIR})
  set_property(GLOBAL APPEND PROPERTY REFCORE_PLUGINS ${name})
endfunction()
