# The Debian package (CORVANE_DEB_LAYOUT, with CMAKE_INSTALL_PREFIX=/usr; scripts/make-deb.sh):
# the programs and their private libraries in /usr/lib/corvane-files (each program finds its
# libraries there, the window its settings file beside itself), the commands in /usr/bin as
# links to them, the settings file as a conffile in /etc (kept across upgrades), the desktop
# entry, icons, AppStream metainfo, corvane-join's manual page made from its --help by
# help2man, and the copyright and changelog. The recording maker is a developer's tool and
# stays out. Dependencies come from dpkg-shlibdeps; Qt's platform plugins are named, since no
# library links them.
set(deb_lib lib/corvane-files)
set(deb_programs corvane-join)
if(CORVANE_BUILD_UI)
  list(APPEND deb_programs corvane-files)
endif()
set_target_properties(${deb_programs} playback corvane_platform PROPERTIES
  INSTALL_RPATH "/usr/${deb_lib}")
install(TARGETS ${deb_programs} RUNTIME DESTINATION ${deb_lib})
install(TARGETS playback corvane_platform LIBRARY DESTINATION ${deb_lib})
foreach(program IN LISTS deb_programs)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${deb_lib}/${program} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)")
endforeach()
if(CORVANE_BUILD_UI)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/corvane-files.ini DESTINATION /etc/corvane-files)
  install(CODE "file(CREATE_LINK /etc/corvane-files/corvane-files.ini
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${deb_lib}/corvane-files.ini\" SYMBOLIC)")
endif()

# corvane-join's manual page, from the --help it prints.
find_program(CORVANE_HELP2MAN help2man REQUIRED)
set(man ${CMAKE_BINARY_DIR}/man/corvane-join.1)
add_custom_command(OUTPUT ${man}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/help-for-man.sh
    ${CMAKE_BINARY_DIR}/man/corvane-join
  COMMAND ${CORVANE_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
    "--name=join a video recorder's recordings into one file without re-encoding"
    "--help-option=$<TARGET_FILE:corvane-join> --help"
    --output=${man} ${CMAKE_BINARY_DIR}/man/corvane-join
  COMMAND gzip -9nf ${man}
  DEPENDS corvane-join ${PROJECT_SOURCE_DIR}/packaging/help-for-man.sh VERBATIM)
add_custom_target(corvane_man ALL DEPENDS ${man}.gz)
install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(CORVANE_BUILD_UI)
  # The window's page, written by hand (the window takes no options).
  set(window_man ${CMAKE_BINARY_DIR}/man/corvane-files.1.gz)
  add_custom_command(OUTPUT ${window_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/corvane-files.1 > ${window_man}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/corvane-files.1)
  add_custom_target(corvane_window_man ALL DEPENDS ${window_man})
  install(FILES ${window_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_file(${PROJECT_SOURCE_DIR}/packaging/corvane-files.metainfo.xml
  ${CMAKE_BINARY_DIR}/metainfo/io.github.corvane_files.CorvaneFiles.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/metainfo/io.github.corvane_files.CorvaneFiles.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(doc ${CMAKE_INSTALL_DATADIR}/doc/corvane-files)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian-copyright DESTINATION ${doc} RENAME copyright)
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/deb/changelog
  "corvane-files (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Corvane Files developers <corvane-files@users.noreply.github.com>  ${deb_date}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/deb/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.gz DESTINATION ${doc})
file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "/etc/corvane-files/corvane-files.ini\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-files)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane Files developers <corvane-files@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join a video recorder's recordings without re-encoding")
# CPack puts the summary on the first line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Corvane Files joins two or more recordings from a video recorder into one\n"
  "recording file that plays as one continuous recording. It comes as a window\n"
  "(corvane-files) and a command line (corvane-join) that also checks a join\n"
  "before it runs, computes SHA-256 checksums and writes a hand-over report.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Private libraries of the package: dpkg-shlibdeps finds them here, not in another package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
if(CORVANE_BUILD_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
