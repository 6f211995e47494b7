# Install rules and packages.
#
# Elsewhere: `cmake --install build --prefix P` gives P/bin/ulmor, P/share/man/man1/ulmor.1.gz and
# P/share/doc/ulmor (cmake/documentation.cmake), and `cpack -G DEB` in the build directory gives a
# Debian package of the same files under /usr.
# Windows: packaging/windows/windows.cmake installs bin/ulmor.exe and the texts for Windows
# users, and cpack packs them into a ZIP; a man page means nothing there.

# Static (ULMOR_STATIC): `cpack` gives ulmor-X.Y.Z-<arch>-linux.tar.gz, for Linux systems that
# take no .deb. Its one folder is a tree to unpack under /usr/local (cmake/documentation.cmake):
# bin/ulmor, the man page, and in share/doc/ulmor README.md, LICENSE, the examples, and
# NOTICES.txt with the LGPL, for the C library linked in, whose licence asks for more than a
# notice.

# The Debian name of the machine the tool is built for: the cross build's target, else what dpkg
# says, else the processor's name.
if(CMAKE_CROSSCOMPILING AND ULMOR_ARCH)
  set(ULMOR_PACKAGE_ARCH ${ULMOR_ARCH})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ULMOR_PACKAGE_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT ULMOR_PACKAGE_ARCH)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" ULMOR_PACKAGE_ARCH)
  endif()
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(ULMOR_STATIC)
  include(GNUInstallDirs)
  install(TARGETS ulmor RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/packaging/linux/NOTICES.txt
    ${PROJECT_SOURCE_DIR}/packaging/linux/LGPL-2.1.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${ULMOR_VERSION}-${ULMOR_PACKAGE_ARCH}-linux)
else()
  include(GNUInstallDirs)
  # The compiler's version strings (.comment, from every object linked in, the static runtime's
  # included) are of no use to the program and Debian counts them as waste; taken out as it is
  # linked, so that the build, the install and the package all hold the same program. A tool
  # chain without objcopy still builds the program, with the section (Checks.Deb would say so).
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ulmor POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:ulmor> VERBATIM)
  endif()
  install(TARGETS ulmor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME ulmor)
# With its pre-release mark, in every package's name and the Debian package's Version.
set(CPACK_PACKAGE_VERSION ${ULMOR_VERSION})
set(CPACK_PACKAGE_VENDOR "ulmor maintainers")
set(CPACK_PACKAGE_CONTACT "ulmor maintainers <maintainers@users.noreply.c-seed-6515d2ee.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack the members of a container file into a directory")
# Lines as they stand in the package, within 80 characters; an empty line starts a paragraph.
set(CPACK_PACKAGE_DESCRIPTION "\
ulmor reads a container file, a 512-byte header with a table of up to 127
members followed by their data, and writes every member into a directory as a
file named after its row, 000.bin to 126.bin. It prints one line for each
member it writes. Members are copied raw, byte for byte.

The container is only ever read, a member cut short keeps the bytes that were
there, and every failure ends the run with a fixed message and exit status 1.
The package holds the program, its manual page and a sample container.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
# ulmor.exe is stripped as it is linked: a strip after the link would stamp the time into it.
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()

# ulmor_X.Y.Z_amd64.deb, the name Debian's own tools would give it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack asks dpkg for the architecture, which is the build machine's, not a cross build's
# target. cmake/cpack-project.cmake hands it on to dpkg-shlibdeps too.
if(CMAKE_CROSSCOMPILING AND ULMOR_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ULMOR_ARCH})
  # Where its dependencies are read (cmake/cross-architectures.txt), and what from.
  set(CPACK_ULMOR_CROSS_LIBC ${ULMOR_CROSS_LIBC})
  set(CPACK_ULMOR_TRIPLET ${ULMOR_TRIPLET})
  set(CPACK_ULMOR_TOOL ${PROJECT_BINARY_DIR}/ulmor)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# One program and no library: a package of another architecture may depend on it. CPack 3.25
# writes no Multi-Arch field, but it writes each field's value as it stands, so the field follows
# Priority on a line of its own.
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional\nMulti-Arch: foreign")
# Depends is worked out from the binary itself (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# For examples/make_sample.py in /usr/share/doc/ulmor; the program needs no Python.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/documentation.cmake)
endif()

include(CPack)
