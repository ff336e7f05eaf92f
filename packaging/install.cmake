# `cmake --install` on Linux: the programs, their libraries and settings file, the window's
# .desktop entry and its icons (packaging/CMakeLists.txt). Windows ships the release folder
# and the MSI that scripts/win-build.sh makes.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
option(CORVANE_DEB_LAYOUT "Install as the Debian package lays the files out (packaging/deb.cmake)" OFF)
if(CORVANE_DEB_LAYOUT)
  include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
  return()
endif()
set(programs corvane-join corvane-make-recording)
if(CORVANE_BUILD_UI)
  list(APPEND programs corvane-files)
  # The window reads its settings file beside the program.
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/corvane-files.ini
    DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set_target_properties(${programs} playback corvane_platform PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS playback corvane_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
