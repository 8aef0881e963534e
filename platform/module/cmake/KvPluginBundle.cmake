# kv_add_plugin_bundle(<target> NAME <bundle name> SOURCES <files...> [LIBS <targets...>]
#                      [RESOURCES <files...>] [OUTPUT_DIR <folder>])
# Builds a module into <OUTPUT_DIR or build/plugins>/<NAME>.vst3/Contents/x86_64-linux/<NAME>.so
# with the ABI marker and entry points, copies RESOURCES into Contents/Resources/ and writes
# Contents/Resources/moduleinfo.json from the built module's factory.
# The plug-in's sources define kv::vst::CreatePluginFactory (the framework's plug-ins use
# KV_PLUGIN_FACTORY from iplug/IPlugVST3.h).
function(kv_add_plugin_bundle target)
  cmake_parse_arguments(P "" "NAME;OUTPUT_DIR" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(NOT P_NAME)
    message(FATAL_ERROR "kv_add_plugin_bundle(${target}): NAME is required")
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${KV_PLUGIN_DIR})
  endif()
  set(bundle "${P_OUTPUT_DIR}/${P_NAME}.vst3")
  add_library(${target} MODULE ${P_SOURCES} $<TARGET_OBJECTS:kv_module_entry>)
  target_link_libraries(${target} PRIVATE kv_module ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME "${P_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/Resources")
  foreach(res ${P_RESOURCES})
    get_filename_component(abs "${res}" ABSOLUTE)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${bundle}/Contents/Resources/")
  endforeach()
  list(APPEND commands COMMAND $<TARGET_FILE:kv-moduleinfo> "${bundle}" "${bundle}/Contents/Resources/moduleinfo.json")
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  add_dependencies(${target} kv-moduleinfo)
  set_property(TARGET ${target} PROPERTY KV_BUNDLE_PATH "${bundle}")
endfunction()
