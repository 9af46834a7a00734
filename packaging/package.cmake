# cmake --install and the Debian package (cpack -G DEB): the program in bin,
# its help file in share/wolbrin, where the program looks for it, the manual
# page, and the copyright, changelog and documentation in share/doc/wolbrin.
#
# WOLBRIN_MAINTAINER names the package's maintainer ("Name <address>"). Unset,
# it comes from DEBFULLNAME and DEBEMAIL, as Debian's own tools take it, else
# from the author of the source tree's last commit.
include(GNUInstallDirs)

set(WOLBRIN_RELEASE_DATE "Thu, 31 Dec 2026 12:00:00 +0000" CACHE STRING
    "The date of the package's changelog entry (RFC 5322)")
if(NOT WOLBRIN_MAINTAINER)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(Git_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
                      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE git_failed ERROR_QUIET)
      if(git_failed)
        set(maintainer "")
      endif()
    endif()
  endif()
  if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(WARNING "No maintainer for the Debian package: set -DWOLBRIN_MAINTAINER=\"Name <address>\"")
    set(maintainer "Wolbrin maintainer <maintainer@wolbrin.invalid>")
  endif()
  set(WOLBRIN_MAINTAINER "${maintainer}" CACHE STRING "The Debian package's maintainer: Name <address>")
endif()

# Debian wants the manual page and the changelog compressed, without a name
# or time in the gzip header (-n), so that two builds give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/wolbrin.1.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/docs/wolbrin.1 > ${CMAKE_BINARY_DIR}/packaging/wolbrin.1.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/wolbrin.1 ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(wolbrin_package_files ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/wolbrin.1.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(TARGETS wolbrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The C runtime's objects bring compiler notes that an installed program does
# not need (as Debian's own packaging strips them).
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/wolbrin\")")
endif()
# The program's texts are German, which the checker's English word list
# takes for misspellings.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME wolbrin)
install(FILES ${CMAKE_BINARY_DIR}/SAAHILFE.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/wolbrin)
install(FILES ${CMAKE_BINARY_DIR}/packaging/wolbrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB wolbrin_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${wolbrin_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME wolbrin)
set(CPACK_PACKAGE_VENDOR "Wolbrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converts ASCII and supplier files into and out of Korvanta databases")
# The extended description; the summary above is its first line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Wolbrin moves data into and out of the record databases of the Korvanta\n"
    "business application: fixed-width ASCII files of articles, addresses and\n"
    "entries, and DATANORM, DATAPREIS and UNI-Elektro supplier files in, ASCII\n"
    "and CSV files out. It reads and writes the application's files byte for\n"
    "byte, from a German full-screen text-mode program or from the command line.")
set(CPACK_PACKAGE_CONTACT "${WOLBRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WOLBRIN_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
