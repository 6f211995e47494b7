// Run by the end-to-end tests on the tool's machine, under the tool's emulator if it has one:
// prints the last write of the file it is given, as fstat gives it there, in whole seconds and
// nanoseconds. The tool decides on open files with fstat, and an emulator may answer it with the
// fraction cut off, as qemu-user does for s390x's fstat system call: then the tool cannot see the
// fraction either.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv) {
  struct stat info;
  const int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
  if (fd == -1 || fstat(fd, &info) == -1) {
    return 1;
  }
  std::printf("%lld %ld\n", static_cast<long long>(info.st_mtim.tv_sec),
              static_cast<long>(info.st_mtim.tv_nsec));
  return 0;
}
