# The documents that the native install puts beside the program, in the form Debian asks for:
#   share/man/man1/ulmor.1.gz     doc/ulmor.1.in, with the version, the source date and the
#                                 examples directory of the install filled in
#   share/doc/ulmor/copyright     the licences of all the program holds, in Debian's
#                                 machine-readable format (packaging/debian/copyright*.in)
#   share/doc/ulmor/changelog.gz  this version's entry of CHANGELOG.md, as a Debian changelog
#   share/doc/ulmor/examples/     the sample container and the script that makes it
# The texts are made at configure time, from the tree and ULMOR_SOURCE_DATE_EPOCH only; the build
# compresses them with `gzip -9n`, which stores neither a name nor a time. So the bytes depend on
# the commit alone.
#
# Included by cmake/packaging.cmake once CPACK_PACKAGE_CONTACT is set: the changelog is signed
# with it.

find_program(ULMOR_GZIP gzip REQUIRED)
set(ULMOR_DOC_DIR ${PROJECT_BINARY_DIR}/doc)

# The Debian changelog of a native package: one entry, for this version, signed by the maintainer
# at the source date, whose text is an entry of CHANGELOG.md with its Markdown bullets made
# Debian's. A release takes its dated entry, `## X.Y.Z - YYYY-MM-DD`. A version between releases,
# or one whose entry is not dated yet, takes the Unreleased section, under a first line that says
# it is no release: so the tree can be named anything before release day, and scripts/release.sh,
# not configure, refuses a release without its entry.
function(ulmor_debian_changelog output)
  set(source ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\r" "" text "${text}")
  set(start -1)
  if(NOT ULMOR_VERSION_SUFFIX)
    string(FIND "${text}" "\n## ${PROJECT_VERSION} - " start)
  endif()
  set(entry "")
  if(start EQUAL -1)
    string(FIND "${text}" "\n## Unreleased\n" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "CHANGELOG.md has neither an entry headed '## ${PROJECT_VERSION} - "
        "YYYY-MM-DD' nor an Unreleased section ('## Unreleased') for ${ULMOR_VERSION}")
    endif()
    set(entry "- A version between releases, not itself released.\n")
  endif()
  string(SUBSTRING "${text}" ${start} -1 section)
  # Past the heading line, up to the next entry.
  string(SUBSTRING "${section}" 1 -1 section)
  string(FIND "${section}" "\n" end)
  string(SUBSTRING "${section}" ${end} -1 section)
  string(FIND "${section}" "\n## " end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${section}" 0 ${end} section)
  endif()
  string(STRIP "${section}" section)
  string(STRIP "${entry}${section}" entry)

  # "- " items become "* ", nested ones stay "- ", and every line moves in by two.
  string(REPLACE "`" "" entry "${entry}")
  set(entry "\n${entry}")
  string(REPLACE "\n- " "\n* " entry "${entry}")
  string(REGEX REPLACE "\n([^\n])" "\n  \\1" entry "${entry}")
  string(SUBSTRING "${entry}" 1 -1 ULMOR_DEBIAN_CHANGES)
  string(REPEAT "[^\n]" 81 too_long)
  if(ULMOR_DEBIAN_CHANGES MATCHES "${too_long}")
    message(FATAL_ERROR "CHANGELOG.md: a line of the entry for ${ULMOR_VERSION} is over 80 "
      "characters in the Debian changelog; wrap it at 78:\n${CMAKE_MATCH_0}")
  endif()

  string(TIMESTAMP ULMOR_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${output} @ONLY)
endfunction()

# The copyright file: LICENSE, and, when the C++ runtime is linked into the program (ULMOR_LEAN),
# that runtime's licence.
function(ulmor_debian_copyright output)
  set(debian ${PROJECT_SOURCE_DIR}/packaging/debian)
  set(source ${PROJECT_SOURCE_DIR}/LICENSE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}
    ${debian}/copyright-static-runtime.in)
  file(READ ${source} text)
  string(REPLACE "\r" "" text "${text}")
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
  endif()
  set(ULMOR_COPYRIGHT "${CMAKE_MATCH_1}")
  # Licence text in a field: every line moved in by one, an empty line written as " .".
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(ULMOR_LICENSE_TEXT " ${text}")

  get_target_property(options ulmor LINK_OPTIONS)
  if(options MATCHES "-static-libstdc\\+\\+|-static-libgcc")
    file(READ ${debian}/copyright-static-runtime.in runtime)
    string(CONFIGURE "${runtime}" runtime @ONLY)
    set(ULMOR_STATIC_RUNTIME "\n${runtime}")
  else()
    set(ULMOR_STATIC_RUNTIME "")
  endif()
  configure_file(${debian}/copyright.in ${output} @ONLY)
endfunction()

# Makes input.gz at build time.
function(ulmor_gzip input)
  add_custom_command(OUTPUT ${input}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${ULMOR_GZIP} -DINPUT=${input} -DOUTPUT=${input}.gz
      -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    VERBATIM)
endfunction()

# The manual page's PLATFORMS section: the table of doc/platforms.md, the one list of what differs
# between Windows and Linux, as a list for each. Each row gives "<what>: <cell>"; code in
# backquotes is set in bold, a link keeps its text, and a backslash or hyphen is escaped for groff.
function(ulmor_platforms_section result)
  set(source ${PROJECT_SOURCE_DIR}/doc/platforms.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  # Semicolons would split CMake's lists; they come back at the end.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX MATCHALL "\n\\|[^\n]*" rows "${text}")
  set(windows "")
  set(linux "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n\\| *(.*[^ ]) *\\|$" "\\1" row "${row}")
    # The heading row and the one under it.
    if(row MATCHES "^[-| ]*$" OR row MATCHES "^\\|")
      continue()
    endif()
    string(REPLACE "\\" "\\e" row "${row}")
    string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" row "${row}")
    string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fR" row "${row}")
    string(REPLACE "-" "\\-" row "${row}")
    string(REGEX REPLACE " *\\| *" ";" cells "${row}")
    list(LENGTH cells count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "doc/platforms.md: a row of ${count} cells, not 3: ${row}")
    endif()
    list(GET cells 0 what)
    list(GET cells 1 on_windows)
    list(GET cells 2 on_linux)
    # A cell that ends on a sentence of its own, such as a message, takes no second full stop.
    foreach(cell on_windows on_linux)
      if(NOT ${cell} MATCHES "\\.(\\\\fR)?$")
        string(APPEND ${cell} ".")
      endif()
    endforeach()
    string(APPEND windows ".IP \\(bu 2\n${what}: ${on_windows}\n")
    string(APPEND linux ".IP \\(bu 2\n${what}: ${on_linux}\n")
  endforeach()
  set(section ".SS Windows\n${windows}.SS Linux\n${linux}")
  string(REPLACE "<semicolon>" ";" section "${section}")
  string(STRIP "${section}" section)
  set(${result} "${section}" PARENT_SCOPE)
endfunction()

# The man page's examples name the examples directory of the prefix the tool is installed under,
# which is known for certain only when it is installed: `cmake --install --prefix P` and cpack
# (which installs under /usr) may each choose another than configure did. So configure fills in
# all else, leaving that one name for the install step (cmake/install-man-page.cmake), and makes
# build/doc/ulmor.1 for the prefix configure knows, for reading and checking in the build.
set(ULMOR_EXAMPLES_DIR "@ULMOR_EXAMPLES_DIR@")
ulmor_platforms_section(ULMOR_PLATFORMS)
file(READ ${PROJECT_SOURCE_DIR}/doc/ulmor.1.in ULMOR_MAN_PAGE)
string(CONFIGURE "${ULMOR_MAN_PAGE}" ULMOR_MAN_PAGE @ONLY)
file(WRITE ${ULMOR_DOC_DIR}/ulmor.1.in "${ULMOR_MAN_PAGE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/doc/ulmor.1.in)
set(ULMOR_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
configure_file(${ULMOR_DOC_DIR}/ulmor.1.in ${ULMOR_DOC_DIR}/ulmor.1 @ONLY)

ulmor_debian_changelog(${ULMOR_DOC_DIR}/changelog)
ulmor_debian_copyright(${ULMOR_DOC_DIR}/copyright)
ulmor_gzip(${ULMOR_DOC_DIR}/changelog)
add_custom_target(documentation ALL DEPENDS ${ULMOR_DOC_DIR}/ulmor.1 ${ULMOR_DOC_DIR}/changelog.gz)

# The static tarball (cmake/packaging.cmake) is a tree to unpack under the prefix configure was
# given, /usr/local unless told otherwise, and cpack packs it from a staging directory that is
# no prefix at all: its man page names the configured one.
if(ULMOR_STATIC)
  set(ulmor_man_docdir ${CMAKE_INSTALL_FULL_DOCDIR})
else()
  set(ulmor_man_docdir ${CMAKE_INSTALL_DOCDIR})
endif()
install(CODE "
  set(ULMOR_GZIP \"${ULMOR_GZIP}\")
  set(ULMOR_MAN_TEMPLATE \"${ULMOR_DOC_DIR}/ulmor.1.in\")
  set(ULMOR_MAN_WORK \"${ULMOR_DOC_DIR}/installed\")
  set(ULMOR_DOCDIR \"${ulmor_man_docdir}\")
  set(ULMOR_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install-man-page.cmake\")")
# The static tarball has texts of its own instead: the copyright file names what a Debian
# package holds.
if(NOT ULMOR_STATIC)
  install(FILES ${ULMOR_DOC_DIR}/copyright ${ULMOR_DOC_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/sample.uq DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A script to run, as its first line says; Debian lets examples be executable.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/make_sample.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
