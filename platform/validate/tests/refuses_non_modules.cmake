# Runs plugin-validate on files that are no VST3 module and passes when each is refused
# with exit code 1, its reason and a FAIL line (never a crash).
# -DVALIDATE=<plugin-validate> -DFOREIGN=<bundle of a plain library> -DMODULE=<a real module .so> -DWORK=<folder>
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/Text.so" "This is a text file, not a library.\n")
file(SIZE "${MODULE}" size)
math(EXPR half "${size} / 2")
execute_process(COMMAND head -c ${half} "${MODULE}" OUTPUT_FILE "${WORK}/Truncated.so" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the truncated library")
endif()

set(cases
  "${FOREIGN}|does not export GetPluginFactory"
  "${WORK}/Text.so|is not an ELF shared object"
  "${WORK}/Truncated.so|truncated or damaged")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(GET parts 1 text)
  execute_process(COMMAND ${VALIDATE} ${path} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "1")
    message(FATAL_ERROR "${path}: expected exit code 1, got ${rc}:\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "Not a VST3 module" at)
  string(FIND "${out}${err}" "${text}" at2)
  if(at EQUAL -1 OR at2 EQUAL -1)
    message(FATAL_ERROR "${path}: expected \"Not a VST3 module\" and \"${text}\" in:\n${out}${err}")
  endif()
  string(FIND "${out}" "\nFAIL" failAt)
  if(failAt EQUAL -1)
    message(FATAL_ERROR "${path}: no FAIL line in:\n${out}")
  endif()
endforeach()
