# Sourced by scripts/test.sh and scripts/release.sh: reads cmake/cross-architectures.txt, the one
# list of the architectures that are cross-built, into
#   cross_arches            their Debian names, in the list's order
#   cross_triplet[ARCH]     the GNU triplet
#   cross_qemu[ARCH]        qemu-user's name for the machine (/usr/bin/qemu-<name>-static)
#   cross_libc[ARCH]        where its package's dependencies are read: multiarch or cross
#   cross_packages          the Debian packages of all their cross builds
# Run from the top of the tree. Those names, all of them cross_*, are the only ones it sets: the
# fields are read into a function's locals, so that no name of the script that sources it (its
# own list of packages, say) is changed or unset.
cross_read_architectures() {
  local arch triplet machine packages libc arch_packages
  cross_arches=()
  cross_packages=()
  declare -gA cross_triplet=() cross_qemu=() cross_libc=()
  while read -r arch triplet _ machine packages libc _; do
    case $arch in '' | '#'*) continue ;; esac
    cross_arches+=("$arch")
    cross_triplet[$arch]=$triplet
    cross_qemu[$arch]=$machine
    cross_libc[$arch]=$libc
    IFS=, read -r -a arch_packages <<<"$packages"
    cross_packages+=("${arch_packages[@]}")
  done <cmake/cross-architectures.txt
}
cross_read_architectures
