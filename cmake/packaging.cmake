# Installation and packages. `cmake --install` puts the program in bin/ and, on POSIX, the man
# page in share/man/man1/. CPack makes a .tar.gz and a .deb on Linux and a .zip on Windows;
# packaging/build-packages.sh builds all three.
include(GNUInstallDirs)

if(WIN32)
  # The .zip is unpacked anywhere and run from there: the program and its two texts side by side.
  install(TARGETS kolvo RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS kolvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/kolvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME kolvo)
set(CPACK_PACKAGE_VENDOR "The Kolvo developers")
set(CPACK_PACKAGE_CONTACT "The Kolvo developers <kolvo@kolvo.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kolvo.example.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts delimited text files (CSV, TAB, any delimiter) into fixed-record-length files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# Only the packages of the build; no source package.
set(CPACK_SOURCE_GENERATOR "")

string(TOLOWER "${CMAKE_SYSTEM_NAME}" kolvo_package_system)
set(CPACK_PACKAGE_FILE_NAME
    "kolvo-${PROJECT_VERSION}-${kolvo_package_system}-${CMAKE_SYSTEM_PROCESSOR}")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND CPACK_GENERATOR DEB)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kolvo_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtimes, named rather than searched for, so that the package comes out the same
  # on a machine without dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kolvo reads a delimited text file (CSV, TAB-separated or any single-byte delimiter, with quotes,
escapes and comment lines) twice: it measures the widest value of every column, then writes every
field padded with spaces to that width, with an optional separator and CR LF after every record.")
endif()

include(CPack)
