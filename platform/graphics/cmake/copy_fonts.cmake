# Copies the named faces from SRC to DEST when present (run at build time).
file(MAKE_DIRECTORY "${DEST}")
foreach(font ${FONTS})
  if(EXISTS "${SRC}/${font}")
    file(COPY "${SRC}/${font}" DESTINATION "${DEST}")
  endif()
endforeach()
