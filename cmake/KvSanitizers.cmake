# Sanitizer builds. KV_SANITIZE: AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
# KV_TSAN: ThreadSanitizer; KV_FUZZ: the areas' libFuzzer targets (clang only), with ASan and UBSan. The runtime defaults and the suppressions of cmake/sanitizers/ are
# compiled into every target made after this file is included, so build-time tools (such as the
# moduleinfo writer) and every test run with them without any environment set.
if((KV_SANITIZE AND KV_TSAN) OR (KV_FUZZ AND (KV_SANITIZE OR KV_TSAN)))
  message(FATAL_ERROR "KV_SANITIZE, KV_TSAN and KV_FUZZ cannot be combined; build them into separate folders")
endif()
# UBSan's vptr check is left out: a plug-in may implement the VST3 interfaces with plain C tables
# that carry no C++ type information (DPF does), and every call a host makes into it would be
# reported as a call on an object of the wrong type.
if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV_FUZZ needs clang: configure a new folder with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KV_SANITIZE OR KV_TSAN OR KV_FUZZ)
  set(_dir ${CMAKE_CURRENT_LIST_DIR}/sanitizers)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dir}/lsan.supp ${_dir}/tsan.supp)
  file(READ ${_dir}/lsan.supp KV_LSAN_SUPPRESSIONS)
  file(READ ${_dir}/tsan.supp KV_TSAN_SUPPRESSIONS)
  configure_file(${_dir}/defaults.cpp.in ${PROJECT_BINARY_DIR}/generated/sanitizer_defaults.cpp @ONLY)
  add_library(kv_sanitizer_defaults OBJECT ${PROJECT_BINARY_DIR}/generated/sanitizer_defaults.cpp)
  link_libraries(kv_sanitizer_defaults)
endif()
