# The Debian package (scripts/package runs cpack -G DEB): the default install under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane-audio)
set(CPACK_PACKAGE_VENDOR "Kelvane Audio")
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Kelvane Audio <packages@kelvane-audio.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio tools for music producers and mixing engineers")
set(CPACK_PACKAGE_DESCRIPTION
"The Kelvane Audio suite: the loudness widget tamsel, the measurement app
KV Strakel with its command-line tool strakel-cli, the analyzer KV Dorvish,
the mix comparison app KV Ambrit, the notes reader KV Parvane Reader with its
preview, and nine VST3 plug-ins for Linux DAWs (KV Levrin, KV Horvel, KV Skarn,
KV Vantor, KV Cohera, KV Equinel, KV Pausanne Link, KV Orvane, KV Parvane).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries give most dependencies; these are used without being linked: xdg-open opens
# files and links, DejaVu stands in for a missing face, JUCE loads libX11 and libXext itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-dejavu-core, libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian asks every package for its copyright and changelog under /usr/share/doc/<package>.
set(doc_dir ${PROJECT_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${doc_dir})
set(font_dir ${PROJECT_SOURCE_DIR}/third_party/fonts)
set(copyright [=[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kelvane-audio
Upstream-Contact: Kelvane Audio <packages@kelvane-audio.invalid>

Files: *
Copyright: Kelvane Audio
License: Kelvane-Audio
 All rights reserved by Kelvane Audio.
]=])
# The interface faces that scripts/setup fetched, each with the notice that came with it.
file(GLOB notices ${font_dir}/*-OFL.txt)
set(ofl_text "")
set(apache OFF)
foreach(notice ${notices})
  get_filename_component(base ${notice} NAME)
  string(REPLACE "-OFL.txt" "" family ${base})
  file(STRINGS ${notice} lines)
  list(FILTER lines EXCLUDE REGEX "^[ \t]*$")
  list(GET lines 0 holder)
  string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" holder "${holder}")
  file(READ ${notice} text)
  if(text MATCHES "Apache License")
    set(license Apache-2.0)
    set(apache ON)
    set(holder "Font Diner, Inc.")
  else()
    set(license OFL-1.1)
    if(NOT ofl_text)
      string(REGEX REPLACE "^.*(SIL OPEN FONT LICENSE Version 1.1)" "\\1" ofl_text "${text}")
    endif()
  endif()
  string(APPEND copyright "\nFiles: usr/lib/kelvane-audio/*/Resources/${family}-* usr/lib/vst3/*/Contents/Resources/${family}-*\nCopyright: ${holder}\nLicense: ${license}\n")
endforeach()
if(apache)
  string(APPEND copyright "\nLicense: Apache-2.0\n On Debian systems the full text of the Apache License 2.0 is in\n /usr/share/common-licenses/Apache-2.0.\n")
endif()
if(ofl_text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" ofl_text "${ofl_text}")
  string(REGEX REPLACE "\n" "\n " ofl_text "${ofl_text}")
  string(STRIP "${ofl_text}" ofl_text)
  string(APPEND copyright "\nLicense: OFL-1.1\n ${ofl_text}\n")
endif()
file(WRITE ${doc_dir}/copyright "${copyright}")
install(FILES ${doc_dir}/copyright DESTINATION share/doc/kelvane-audio COMPONENT programs)

# A native package's changelog, compressed as Debian wants it (gzip -9n: no name, no time).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc_dir}/changelog "kelvane-audio (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * The suite's programs and VST3 plug-ins.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
find_program(KV_GZIP gzip)
if(KV_GZIP)
  add_custom_command(OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${KV_GZIP} -9nc ${doc_dir}/changelog > ${doc_dir}/changelog.gz
    DEPENDS ${doc_dir}/changelog VERBATIM)
  add_custom_target(kv_package_changelog ALL DEPENDS ${doc_dir}/changelog.gz)
  install(FILES ${doc_dir}/changelog.gz DESTINATION share/doc/kelvane-audio COMPONENT programs)
endif()

include(CPack)
