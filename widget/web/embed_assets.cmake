# Writes OUT: a C++ source holding the brotli files DIR/<name>.br for every name in NAMES.
set(body "// Generated at build time from the page's compressed assets. Do not edit.\n#include \"tamsel/assets.h\"\n\nnamespace tamsel::assets {\nnamespace {\n")
set(table "")
set(i 0)
foreach(name ${NAMES})
  file(READ ${DIR}/${name}.br hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kData${i}[] = {\n${bytes}\n};\n")
  if(name MATCHES "\\.html$")
    set(mime "text/html")
  elseif(name MATCHES "\\.js$")
    set(mime "text/javascript")
  elseif(name MATCHES "\\.css$")
    set(mime "text/css")
  else()
    message(FATAL_ERROR "unknown asset type: ${name}")
  endif()
  string(APPEND table "    {\"/${name}\", \"${mime}\", kData${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "const Asset kAssets[] = {\n${table}};\n}  // namespace\n\n"
  "const Asset* find(std::string_view path) {\n"
  "    for (const Asset& a : kAssets)\n"
  "        if (a.path == path) return &a;\n"
  "    return nullptr;\n}\n\n}  // namespace tamsel::assets\n")
file(WRITE ${OUT} "${body}")
