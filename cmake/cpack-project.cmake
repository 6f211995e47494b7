# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE), so that a package made
# by a plain `cpack`, with nothing exported, has the build's source date in it. CPack's DEB and
# ZIP generators then give every archive member that time and leave the time out of gzip headers.
# A caller's own SOURCE_DATE_EPOCH is kept.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_ULMOR_SOURCE_DATE_EPOCH}")
  # cpack builds the project before it installs it, which configures it again when HEAD has
  # moved: that configure must look up the new commit's date, not take this one for the caller's.
  set(ENV{ULMOR_SOURCE_DATE_EPOCH_FROM_CPACK} 1)
endif()
# dpkg-shlibdeps looks up the libraries a program needs in the target's multiarch directories,
# and their versions in the target's own libc6:<arch> (installed through `dpkg
# --add-architecture`), only when told the target is not the build machine.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
# An architecture whose C library Debian 12 does not have (riscv64, a release architecture from
# Debian 13 on) takes its versions from the cross compiler's copy instead, libc6-<arch>-cross:
# dpkg-shlibdeps finds the program's libraries under /usr/<triplet>/lib, and their versions in
# that package's shlibs file, which names them for that architecture (libc6:riscv64 (>= 2.36)); a
# package of the architecture itself depends on them without the qualifier.
if(CPACK_ULMOR_CROSS_LIBC STREQUAL "cross" AND CPACK_GENERATOR STREQUAL "DEB")
  set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "Source: ${CPACK_PACKAGE_NAME}\n")
  execute_process(COMMAND dpkg-shlibdeps -O -l/usr/${CPACK_ULMOR_TRIPLET}/lib "${CPACK_ULMOR_TOOL}"
    WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE found RESULT_VARIABLE failed)
  if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CPACK_ULMOR_TOOL} in "
      "/usr/${CPACK_ULMOR_TRIPLET}/lib (package libc6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross)")
  endif()
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
elseif(CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND CPACK_GENERATOR STREQUAL "DEB")
  set(libc libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  execute_process(COMMAND dpkg-query -W -f=\${Status} ${libc} OUTPUT_VARIABLE status ERROR_QUIET)
  if(NOT status MATCHES "install ok installed")
    message(FATAL_ERROR "the package's dependencies are read from ${libc}, which is not installed:"
      " dpkg --add-architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} && apt-get update &&"
      " apt-get install ${libc}")
  endif()
endif()
