# Run by the install step (an install(CODE) rule of cmake/documentation.cmake): installs the man
# page, compressed with `gzip -9n`, with its examples naming the examples directory under the
# prefix of this install. That is CMAKE_INSTALL_PREFIX here, whether `cmake --install --prefix`
# or cpack (/usr, under a DESTDIR of its own) chose it.
# Takes ULMOR_GZIP, ULMOR_MAN_TEMPLATE (the page with only @ULMOR_EXAMPLES_DIR@ left to fill in),
# ULMOR_MAN_WORK (a build directory to make the page in), ULMOR_DOCDIR and ULMOR_MANDIR (as
# GNUInstallDirs gives them, relative to the prefix or absolute).
if(IS_ABSOLUTE "${ULMOR_DOCDIR}")
  set(ULMOR_EXAMPLES_DIR "${ULMOR_DOCDIR}/examples")
else()
  set(ULMOR_EXAMPLES_DIR "${CMAKE_INSTALL_PREFIX}/${ULMOR_DOCDIR}/examples")
endif()
if(NOT IS_ABSOLUTE "${ULMOR_MANDIR}")
  set(ULMOR_MANDIR "${CMAKE_INSTALL_PREFIX}/${ULMOR_MANDIR}")
endif()
# Made in a directory of this install's own: an install to another place, such as cpack's, may
# run from the same build at the same time, and would write another page in its place.
string(MD5 ulmor_install "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(ULMOR_MAN_WORK "${ULMOR_MAN_WORK}/${ulmor_install}")
configure_file("${ULMOR_MAN_TEMPLATE}" "${ULMOR_MAN_WORK}/ulmor.1" @ONLY)
set(GZIP "${ULMOR_GZIP}")
set(INPUT "${ULMOR_MAN_WORK}/ulmor.1")
set(OUTPUT "${ULMOR_MAN_WORK}/ulmor.1.gz")
include("${CMAKE_CURRENT_LIST_DIR}/gzip.cmake")
# file(INSTALL) adds DESTDIR and records the file in install_manifest.txt, as install(FILES) does.
file(INSTALL DESTINATION "${ULMOR_MANDIR}/man1" TYPE FILE FILES "${ULMOR_MAN_WORK}/ulmor.1.gz")
file(REMOVE_RECURSE "${ULMOR_MAN_WORK}")
