# Builds the page: index.html with its logic script put in place of the /*LOGIC*/ marker,
# written as a byte array so the program carries one self-contained page.
# cmake -DHTML=... -DLOGIC=... -DOUT_HTML=... -DOUT_CPP=... -P embed.cmake
file(READ ${HTML} html)
file(READ ${LOGIC} logic)
string(FIND "${html}" "/*LOGIC*/" at)
if(at LESS 0)
  message(FATAL_ERROR "embed.cmake: ${HTML} has no /*LOGIC*/ marker")
endif()
string(REPLACE "/*LOGIC*/" "${logic}" page "${html}")
file(WRITE ${OUT_HTML} "${page}")
file(READ ${OUT_HTML} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT_CPP} "// Made by embed.cmake from web/index.html and web/logic.js.\n#include <string>\n\nnamespace spectrum_remote {\nnamespace {\nconst unsigned char kPage[${size}] = {\n${bytes}};\n}  // namespace\n\nconst std::string& Page() {\n  static const std::string page(reinterpret_cast<const char*>(kPage), sizeof kPage);\n  return page;\n}\n\n}  // namespace spectrum_remote\n")
