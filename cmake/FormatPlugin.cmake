# add_format_plugin(NAME SOURCES src... PLUGIN_SOURCE plugin.cc)
#
# Builds a format as the object library NAME_format (linked into the format's
# tests) and as the plug-in NAME.so, which exports the nine entry points and
# nothing else (plugin_exports.map, beside this file). The sources must
# include one file that uses REFCORE_EXPORT_FORMAT, named in PLUGIN_SOURCE.
#
# The same function serves the project's own plug-ins and, from the installed
# package (find_package(refcore CONFIG REQUIRED)), plug-ins built out of the
# tree: both link refcore::sdk. In the tree NAME.so goes to the build tree's
# plug-in folder; out of it, to the project's build folder. Either way it is
# installed in the prefix's lib/refcore/, where the installed reftool looks.
include(GNUInstallDirs)

function(add_format_plugin name)
  cmake_parse_arguments(ARG "" "PLUGIN_SOURCE" "SOURCES" ${ARGN})
  # The folders as the project's own build sets them, or their installed
  # places for a plug-in built against the package.
  if(DEFINED REFCORE_PLUGIN_SUBDIR)
    set(plugin_subdir ${REFCORE_PLUGIN_SUBDIR})
  else()
    set(plugin_subdir ${CMAKE_INSTALL_LIBDIR}/refcore)
  endif()
  file(RELATIVE_PATH plugin_to_lib /${plugin_subdir} /${CMAKE_INSTALL_LIBDIR})
  set(exports_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_exports.map)

  add_library(${name}_format OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_format PUBLIC refcore::sdk)
  target_include_directories(${name}_format PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name}_format PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE ${ARG_PLUGIN_SOURCE})
  target_link_libraries(${name} PRIVATE ${name}_format refcore::sdk)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN/${plugin_to_lib}")
  if(DEFINED REFCORE_PLUGIN_DIR)
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${REFCORE_PLUGIN_DIR}
      BUILD_RPATH "$ORIGIN/${plugin_to_lib}")
  endif()
  target_link_options(${name} PRIVATE -Wl,--version-script=${exports_map})
  if(NOT REFCORE_SANITIZE AND NOT REFCORE_SANITIZE_THREADS)
    # Sanitizer runtimes are resolved from the executable, so only an
    # unsanitized plug-in can be checked for unresolved names.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports_map})
  install(TARGETS ${name} LIBRARY DESTINATION ${plugin_subdir})
  set_property(GLOBAL APPEND PROPERTY REFCORE_PLUGINS ${name})
endfunction()
