# Runs a cross-built Qt test program through the emulator and prints its log afterwards: under
# wine the program's own output does not reach CTest. Qt's offscreen platform is named on the
# command line, as wine does not hand QT_* variables on.
#   cmake -DEMULATOR=wine -DPROGRAM=path/test.exe -DLOG=path/test.log -P run_logged_test.cmake
file(REMOVE "${LOG}")
# Wine's drive Z: is the Linux root.
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" -platform offscreen -o "Z:${LOG},txt"
  RESULT_VARIABLE result)
if(EXISTS "${LOG}")
  file(READ "${LOG}" text)
  message("${text}")
else()
  message("no log was written")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
