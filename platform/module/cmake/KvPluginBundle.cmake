# kv_add_plugin_bundle(<target> NAME <bundle name> SOURCES <files...> [LIBS <targets...>]
#                      [RESOURCES <files...>] [BUNDLE_ID <reverse-domain id>] [VERSION <x.y.z>]
#                      [OUTPUT_DIR <folder>])
# Builds a module into <OUTPUT_DIR or build/plugins>/<NAME>.vst3/Contents/x86_64-linux/<NAME>.so
# with the VST3 entry points, copies RESOURCES into Contents/Resources/ and writes
# Contents/Resources/moduleinfo.json from the built module's factory. With BUNDLE_ID it also
# writes Contents/Info.plist (identifier, name, version), which scanners read without loading.
# The plug-in's sources define kv::vst::CreatePluginFactory (the framework's plug-ins use
# KV_PLUGIN_FACTORY from iplug/IPlugVST3.h).
function(kv_add_plugin_bundle target)
  cmake_parse_arguments(P "" "NAME;OUTPUT_DIR;BUNDLE_ID;VERSION" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(NOT P_NAME)
    message(FATAL_ERROR "kv_add_plugin_bundle(${target}): NAME is required")
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${KV_PLUGIN_DIR})
  endif()
  set(bundle "${P_OUTPUT_DIR}/${P_NAME}.vst3")
  if(P_BUNDLE_ID)
    if(NOT P_VERSION)
      set(P_VERSION "1.0.0")
    endif()
    file(GENERATE OUTPUT "${bundle}/Contents/Info.plist" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
<dict>
  <key>CFBundleIdentifier</key>
  <string>${P_BUNDLE_ID}</string>
  <key>CFBundleName</key>
  <string>${P_NAME}</string>
  <key>CFBundleShortVersionString</key>
  <string>${P_VERSION}</string>
  <key>CFBundleExecutable</key>
  <string>${P_NAME}</string>
</dict>
</plist>
")
  endif()
  add_library(${target} MODULE ${P_SOURCES} $<TARGET_OBJECTS:kv_module_entry>)
  target_link_libraries(${target} PRIVATE kv_module ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME "${P_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE $<$<NOT:$<BOOL:${KV_FUZZ}>>:-Wl,--no-undefined> -Wl,--exclude-libs,ALL)  # clang leaves its sanitizer runtime to the executable
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/Resources")
  foreach(res ${P_RESOURCES})
    get_filename_component(abs "${res}" ABSOLUTE)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${bundle}/Contents/Resources/")
  endforeach()
  list(APPEND commands COMMAND $<TARGET_FILE:kv-moduleinfo> "${bundle}" "${bundle}/Contents/Resources/moduleinfo.json")
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  add_dependencies(${target} kv-moduleinfo)
  set_property(TARGET ${target} PROPERTY KV_BUNDLE_PATH "${bundle}")
  # Bundles of build/plugins are the shipped plug-ins; packaging/ installs each of them.
  if(P_OUTPUT_DIR STREQUAL KV_PLUGIN_DIR)
    set_property(GLOBAL APPEND PROPERTY KV_SHIPPED_BUNDLES ${target})
  endif()
endfunction()

# kv_enable_alloc_probe(<executable>): links the probe of platform/testhost (replaced operator
# new and pthread_mutex_lock) and exports the program's symbols so that loaded modules use
# them; kv::testhost::AllocationProbe then counts what a plug-in's process() allocates or locks.
# Tests switched off (KV_TESTS=OFF) leave no test program to probe.
function(kv_enable_alloc_probe target)
  if(NOT TARGET ${target})
    return()
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kv_alloc_probe>)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
