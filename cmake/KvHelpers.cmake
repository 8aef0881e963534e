# Every test runs with the build's scratch folder where programs would otherwise write into /tmp
# or the user's home and leave things there: TMPDIR (mktemp, Python's tempfile, std::filesystem's
# temp_directory_path, GLib), GoogleTest's TempDir(), the cache folder (GLib's stand-in for a
# missing runtime folder, where dconf keeps a file; Mesa's shader cache) and the runtime folder of
# PulseAudio clients. scripts/test fails a run that leaves anything in /tmp all the same
# (scripts/testlib/tmp-audit).
set(KV_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${KV_TEST_TMPDIR}/cache ${KV_TEST_TMPDIR}/pulse)
# DISPLAY names no X server that can exist (an unknown transport fails at once): a test that needs
# one starts its own Xvfb, and JUCE, given no DISPLAY, would open ":0", which may be the desktop
# or another test's Xvfb that goes away under it.
set(KV_NO_DISPLAY "no-x-server/none:0")
set(KV_TEST_ENV "TMPDIR=${KV_TEST_TMPDIR}" "TEST_TMPDIR=${KV_TEST_TMPDIR}" "XDG_CACHE_HOME=${KV_TEST_TMPDIR}/cache"
    "PULSE_RUNTIME_PATH=${KV_TEST_TMPDIR}/pulse" "DISPLAY=${KV_NO_DISPLAY}")

# A test whose programs keep shared memory on purpose (a JACK server's registry, shared by every
# server of the user) runs with a /dev/shm and System V IPC of its own: kv_add_test and
# kv_add_script_test take PRIVATE_SHM for it (see scripts/testlib/private-shm). Deleting such
# objects after the test could pull them from under a real server. Without a namespace the test
# runs on the shared ones and says so.
set(KV_PRIVATE_SHM ${PROJECT_SOURCE_DIR}/scripts/testlib/private-shm)

# kv_add_test(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#             [RESOURCE_LOCK <name>] [PRIVATE_SHM] [WHOLE])
# One GoogleTest executable; every case becomes a CTest test carrying the area label.
# RESOURCE_LOCK keeps its cases from running at the same time as any other test holding the
# same lock (for a machine-wide resource that cannot be shared, such as JACK's registry).
# WHOLE also runs the executable whole, in the order its cases are declared (<area>.<name>.whole)
# and in one shuffled order (<area>.<name>.shuffled), so a case that leaves something behind for
# the next one fails. It runs every case twice more: for executables whose cases are quick.
function(kv_add_test name)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "PRIVATE_SHM;WHOLE" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "kv_add_test(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kv_test_build_settings(${name})
  set(props LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_PRIVATE_SHM)
    # gtest_discover_tests lists and runs the cases through the target's emulator (CMake 3.25
    # to 3.28) or through its launcher and emulator (3.29 on): once inside, the script adds nothing.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${KV_PRIVATE_SHM} TEST_LAUNCHER ${KV_PRIVATE_SHM})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_LABEL}."
    PROPERTIES ${props})
  # A list does not pass whole through the PROPERTIES above, so the environment is set on the
  # discovered cases afterwards, by a file CTest reads after the one that defines them.
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${env_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${KV_TEST_ENV};${T_ENV}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  if(T_WHOLE)
    # Each run has a scratch folder of its own: its cases run while the same cases run one by one,
    # and some write names of their own choosing there.
    foreach(order whole shuffled)
      set(test ${T_LABEL}.${name}.${order})
      set(tmp ${KV_TEST_TMPDIR}/${test})
      file(MAKE_DIRECTORY ${tmp}/cache ${tmp}/pulse)
      set(args)
      if(order STREQUAL "shuffled")
        set(args --gtest_shuffle --gtest_random_seed=1)
      endif()
      add_test(NAME ${test} COMMAND ${name} ${args})
      set_tests_properties(${test} PROPERTIES ${props} ENVIRONMENT "${KV_TEST_ENV};TMPDIR=${tmp};TEST_TMPDIR=${tmp};\
XDG_CACHE_HOME=${tmp}/cache;PULSE_RUNTIME_PATH=${tmp}/pulse;${T_ENV}")
    endforeach()
  endif()
endfunction()

# Test programs are compiled far more often than they are debugged, and most of their compile time
# goes to optimising and describing GoogleTest's expansions. The code under test keeps its own
# flags: it lives in the libraries the test links. Sanitizer builds keep full debug information
# for their reports.
function(kv_test_build_settings target)
  if(KV_FAST_TESTS AND NOT KV_SANITIZE AND NOT KV_TSAN)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Og -g1>)
  endif()
endfunction()

# kv_add_script_test(<name> LABEL <area> COMMAND <cmd...> [PRIVATE_SHM]) for tests that are not
# GoogleTest binaries.
function(kv_add_script_test name)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "PRIVATE_SHM" "LABEL;TIMEOUT;WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  if(T_PRIVATE_SHM)
    list(PREPEND T_COMMAND ${KV_PRIVATE_SHM})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
  add_test(NAME "${T_LABEL}.${name}" COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties("${T_LABEL}.${name}" PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${KV_TEST_ENV};${T_ENV}" SKIP_RETURN_CODE 77)
endfunction()

# kv_office_tests(<tests...>): tests that start LibreOffice take turns. Each start of soffice takes a
# core for tens of seconds on a loaded machine; several at once only slow each other past their bounds.
function(kv_office_tests)
  if(NOT KV_TESTS)
    return()
  endif()
  set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK libreoffice)
endfunction()

# kv_add_editor_png_test(<name> LABEL <area> BUNDLE <bundle> SIZE <w> <h> OUT_DIR <dir> PNG <file>
#   [FACES <face files...>] [SET_ENV <NAME=VALUE...>] [ENV <NAME=VALUE...>]): plugin-validate renders the
# editor to a PNG of exactly that size, with the bundle's own faces when they were fetched.
function(kv_add_editor_png_test name)
  if(NOT KV_TESTS OR NOT TARGET plugin-validate)
    return()
  endif()
  cmake_parse_arguments(P "" "LABEL;BUNDLE;OUT_DIR;PNG" "SIZE;FACES;SET_ENV;ENV" ${ARGN})
  list(GET P_SIZE 0 width)
  list(GET P_SIZE 1 height)
  string(REPLACE ";" "|" faces "${P_FACES}")
  string(REPLACE ";" "|" set_env "${P_SET_ENV}")
  kv_add_script_test(${name} LABEL ${P_LABEL} ENV ${P_ENV}
    COMMAND ${CMAKE_COMMAND} -DVALIDATE=$<TARGET_FILE:plugin-validate> "-DBUNDLE=${P_BUNDLE}"
            "-DOUT_DIR=${P_OUT_DIR}" "-DPNG=${P_PNG}" -DWIDTH=${width} -DHEIGHT=${height}
            "-DFONTS_DIR=${PROJECT_SOURCE_DIR}/third_party/fonts" "-DFACES=${faces}" "-DSET_ENV=${set_env}"
            -P ${PROJECT_SOURCE_DIR}/platform/validate/cmake/editor_png.cmake)
endfunction()

# kv_add_bench(<name> SOURCES <files...> [LIBS <targets...>]): built, never run by the tests.
function(kv_add_bench name)
  if(NOT KV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kv_add_fuzz(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>] [ARGS <libFuzzer options...>])
# One libFuzzer target of an area, declared in the area's own fuzz/ folder beside its tests/;
# built only with KV_FUZZ (clang; scripts/fuzz), never part of CTest. LABEL is the area's test
# label, so `scripts/fuzz SECONDS <label>` runs all of an area's targets; ARGS are options every
# run of this target gets (such as -max_len or -malloc_limit_mb). Binaries land in <build>/fuzz/,
# and <build>/fuzz-targets.txt lists "name label options" a line for scripts/fuzz.
function(kv_add_fuzz name)
  if(NOT KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "LABEL" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT F_LABEL)
    message(FATAL_ERROR "kv_add_fuzz(${name}): LABEL is required")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} kv_fuzz_support)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(kv_fuzz_all ${name})
  string(REPLACE ";" " " args "${F_ARGS}")
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_TARGETS "${name} ${F_LABEL} ${args}")
endfunction()

# kv_depend_at_end(<target> <targets...>): <target> depends on those of the targets that exist
# once every folder is configured, for a test of one folder that drives products of folders
# configured after it (or not at all).
function(kv_depend_on_existing target)
  foreach(t ${ARGN})
    if(TARGET ${t})
      add_dependencies(${target} ${t})
    endif()
  endforeach()
endfunction()
function(kv_depend_at_end target)
  # A deferred call reads its arguments when it runs, so they are written out here.
  string(JOIN " " targets ${ARGN})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL kv_depend_on_existing ${target} ${targets})")
endfunction()

# kv_unity_own_sources_only(<dir>): in every target of <dir> and below, sources from outside the
# project (JUCE, DPF, the VST3 SDK) and generated ones compile on their own; they were not written
# to share a compile with their neighbours.
function(kv_unity_own_sources_only dir)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    foreach(s ${sources})
      if(s MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE own)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
      if(NOT own OR generated)
        set_source_files_properties(${s} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    kv_unity_own_sources_only(${d})
  endforeach()
endfunction()
