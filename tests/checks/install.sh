#!/usr/bin/env bash
# `cmake --install` puts the program, the compressed man page and the documentation directory,
# and nothing else, under the prefix, each file as the build or the tree has it; the man page's
# examples name the examples under that prefix, and run as written.
# Usage: install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
installed=$(cd "$prefix" && find . -type f -printf '%p %m\n' | LC_ALL=C sort)
expected='./bin/ulmor 755
./share/doc/ulmor/changelog.gz 644
./share/doc/ulmor/copyright 644
./share/doc/ulmor/examples/make_sample.py 755
./share/doc/ulmor/examples/sample.uq 644
./share/man/man1/ulmor.1.gz 644'
if [ "$installed" != "$expected" ]; then
  printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected"
  exit 1
fi

# The list of what was put in place, by which the README removes an install, names every file
# of this one and nothing else.
listed=$(LC_ALL=C sort "$build/install_manifest.txt")
if [ "$listed" != "$(find "$prefix" -type f | LC_ALL=C sort)" ]; then
  printf 'install_manifest.txt lists:\n%s\n' "$listed"
  exit 1
fi

same() {
  if ! cmp -s "$1" "$2"; then
    echo "${1#"$prefix/"} is not $3"
    status=1
  fi
}
same "$prefix/bin/ulmor" "$build/ulmor" "the built program"
same "$prefix/share/doc/ulmor/copyright" "$build/doc/copyright" "doc/copyright of the build"
same "$prefix/share/doc/ulmor/examples/sample.uq" "$source/examples/sample.uq" "examples/sample.uq"
same "$prefix/share/doc/ulmor/examples/make_sample.py" "$source/examples/make_sample.py" \
  "examples/make_sample.py"
# The man page names the examples directory under this prefix, which the build's page, made for
# the prefix configure knew, leaves to the install.
examples=$prefix/share/doc/ulmor/examples
sed "s|@ULMOR_EXAMPLES_DIR@|$examples|g" "$build/doc/ulmor.1.in" >"$work/ulmor.1"
# Compressed as Debian asks (gzip -9n): no name or time in the header, so the bytes depend on the
# text alone and gzip makes them again.
for page in "share/man/man1/ulmor.1:$work/ulmor.1" \
  "share/doc/ulmor/changelog:$build/doc/changelog"; do
  installed=$prefix/${page%%:*}.gz
  text=${page#*:}
  same <(gzip -dc "$installed") "$text" "$(basename "$text") of the build, compressed"
  same "$installed" <(gzip -9n <"$text") "compressed with gzip -9n"
done

# Installs to other prefixes, such as cpack's, may run from the build at the same time: each
# still gets the page that names its own prefix.
for turn in 1 2 3 4 5 6; do
  "$cmake" --install "$build" --prefix "$work/at-once-$turn" >/dev/null &
done
wait
for turn in 1 2 3 4 5 6; do
  if ! gzip -dc "$work/at-once-$turn/share/man/man1/ulmor.1.gz" |
    grep -q "$work/at-once-$turn/share/doc/ulmor/examples"; then
    echo "an install run at the same time as others got a man page for another prefix"
    status=1
  fi
done

# Its examples run as written against this install.
python3 "$(dirname "$0")/man_examples.py" "$prefix/share/man/man1/ulmor.1.gz" "$prefix" "$prefix" ||
  status=1
exit $status
