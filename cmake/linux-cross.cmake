# Cross-builds the Linux tool for another of Debian's release architectures, with Debian's cross
# compilers (package g++-<triplet>):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DULMOR_ARCH=s390x
# ULMOR_ARCH is the Debian architecture name. Programs of this build run under qemu-user
# (qemu-user-static), handed the emulator explicitly, so that nothing is registered with the
# kernel.
set(CMAKE_SYSTEM_NAME Linux)

# A toolchain file is read again for every check that try_compile makes; the choice must reach
# those runs too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ULMOR_ARCH)

# The architectures, from their one list: Debian name, GNU triplet, CMAKE_SYSTEM_PROCESSOR,
# qemu-user's name for the machine, packages, where its package's dependencies are read.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/cross-architectures.txt ulmor_cross_lines REGEX "^[^#]")
set(ULMOR_TRIPLET "")
set(known "")
foreach(line IN LISTS ulmor_cross_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(GET fields 0 arch)
  list(APPEND known ${arch})
  if(arch STREQUAL "${ULMOR_ARCH}")
    list(GET fields 1 ULMOR_TRIPLET)
    list(GET fields 2 CMAKE_SYSTEM_PROCESSOR)
    list(GET fields 3 ulmor_qemu)
    list(GET fields 5 ULMOR_CROSS_LIBC)
  endif()
endforeach()
if(NOT ULMOR_TRIPLET)
  list(JOIN known ", " known)
  message(FATAL_ERROR "ULMOR_ARCH is '${ULMOR_ARCH}'; it must be one of: ${known} "
    "(cmake/cross-architectures.txt)")
endif()

set(CMAKE_C_COMPILER ${ULMOR_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ULMOR_TRIPLET}-g++)

# The target's C library and headers, as the cross compiler's packages install them.
set(CMAKE_FIND_ROOT_PATH /usr/${ULMOR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where the emulated program finds its dynamic loader and shared libraries. A path missing
# there is looked up on the machine itself, where the loader's own search (/lib/<triplet>, and
# the machine's ld.so.cache) may meet another C library of that architecture, installed through
# multiarch (libc6:<arch>) at another version than the loader: the program then fails before
# main. LD_LIBRARY_PATH, set by the emulator for the program it runs, comes before those. Programs
# of this machine started from an emulated one inherit it and pass over libraries of another
# machine without a word. i386 runs under the emulator too, though the kernel could run it
# directly, so that its programs also take the cross compiler's libraries and not /lib32's.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${ulmor_qemu}-static -L /usr/${ULMOR_TRIPLET}
  -E LD_LIBRARY_PATH=/usr/${ULMOR_TRIPLET}/lib)
