# Writes OUT: a C++ source defining tamsel::shell::kPageApiScript from the script IN.
file(READ ${IN} script)
if(script MATCHES "\\)KVJS\"")
  message(FATAL_ERROR "page script contains the raw-string delimiter")
endif()
file(WRITE ${OUT} "// Generated at build time from page_api.js. Do not edit.\nnamespace tamsel::shell {\nextern const char* const kPageApiScript = R\"KVJS(${script})KVJS\";\n}\n")
