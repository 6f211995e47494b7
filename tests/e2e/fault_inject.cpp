// Preloaded into the tool by the fault tests: makes one chosen file operation fail once, so that
// each guarded operation can be seen failing on the real binary. The tool itself reads no
// environment variable; this shim reads ULMOR_TEST_FAULT, written "<call> <target> <n> <effect>":
//   call    open, lseek, read, write, ftruncate or close
//   target  the end of the path the file was opened by, such as "c.uq" or "000.bin", or
//           "stdout" for descriptor 1
//   n       which such call on that target fails, counting from 1
//   effect  the errno value the call fails with, or "short" for a write that transfers half of
//           what was asked and reports no error; or, for an open, "link-before=<path>" or
//           "link-after=<path>": the call does not fail, but just before it runs, or just after,
//           the file at its path is replaced by a symbolic link to <path>, as another process
//           that can write the folder may do at any moment
// Every other call passes through unchanged. A tool built with 64-bit file offsets reaches the C
// library through their entry points (open64, lseek64, ftruncate64), and one built with FORTIFY
// through its checked ones (__open_2, __open64_2, __read_chk): each counts as the same call.
//
// Apart from any fault, when ULMOR_TEST_OUTPUT_FD names an inherited descriptor, the size asked
// of every write to descriptor 1 is appended there as a line of decimal digits: the hand-overs
// of standard output, as the tool makes them.
//
// Each entry point is defined here with its own type, as the C library defines it. The names
// must not be redirected, so the build's 64-bit offsets and FORTIFY are off in this file: with
// them the headers would turn a definition of lseek into one of lseek64 on a 32-bit system. So is
// 64-bit time, which the C library allows only with 64-bit offsets, and which the build and
// Debian 13's compilers for armhf, armel and mipsel turn on; none of these calls takes a time.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int TrackedFiles = 1024;

struct Fault {
  char call[16];
  char target[256];
  long n;
  bool shortWrite;
  int error;
  char link[256];  // the target of the link that replaces the path; empty for a failure
  bool linkAfter;  // whether the link replaces the path after the call, not before
  long seen;       // calls of that kind on the target so far
};

Fault* TheFault() {
  static Fault fault;
  static bool read = false;
  static bool valid = false;
  if (!read) {
    read = true;
    const char* text = std::getenv("ULMOR_TEST_FAULT");
    char effect[262] = "";
    valid = text != nullptr && std::sscanf(text, "%15s %255s %ld %261s", fault.call, fault.target,
                                           &fault.n, effect) == 4;
    fault.shortWrite = std::strcmp(effect, "short") == 0;
    fault.error = valid ? std::atoi(effect) : 0;
    if (std::strncmp(effect, "link-before=", 12) == 0) {
      std::strcpy(fault.link, effect + 12);
    } else if (std::strncmp(effect, "link-after=", 11) == 0) {
      std::strcpy(fault.link, effect + 11);
      fault.linkAfter = true;
    }
  }
  return valid ? &fault : nullptr;
}

// The descriptors opened by a path that ends with the target.
bool Tracked[TrackedFiles];

bool IsTargetPath(const char* path) {
  const Fault* fault = TheFault();
  if (fault == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(path);
  const std::size_t suffix = std::strlen(fault->target);
  return length >= suffix && std::strcmp(path + length - suffix, fault->target) == 0;
}

bool IsTargetFile(int fd) {
  const Fault* fault = TheFault();
  if (fault == nullptr) {
    return false;
  }
  if (std::strcmp(fault->target, "stdout") == 0) {
    return fd == STDOUT_FILENO;
  }
  return fd >= 0 && fd < TrackedFiles && Tracked[fd];
}

// True for the one call that is to fail.
bool Strikes(const char* call, bool onTarget) {
  Fault* fault = TheFault();
  return fault != nullptr && onTarget && std::strcmp(fault->call, call) == 0 &&
         ++fault->seen == fault->n;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Records a write to standard output of `size` bytes, through the descriptor the test handed
// down: the shim opens nothing, so the tool's descriptors keep their numbers.
void RecordOutputWrite(size_t size) {
  static const char* const log = std::getenv("ULMOR_TEST_OUTPUT_FD");
  if (log == nullptr) {
    return;
  }
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%zu\n", size);
  (void)!next(std::atoi(log), line, static_cast<size_t>(length));
}

int Failed() {
  errno = TheFault()->error;
  return -1;
}

// The open that the fault names fails; any other goes on with `proceed`, and the descriptor it
// gives is tracked when its path ends with the target.
// Puts a symbolic link to `target` in the place of whatever is at `path`, in one step, as a
// rename over it makes it: the path never leads nowhere meanwhile.
void ReplaceByLink(const char* path, const char* target) {
  char fresh[300];
  std::snprintf(fresh, sizeof fresh, "%s.link", path);
  if (symlink(target, fresh) == -1 || rename(fresh, path) == -1) {
    std::abort();
  }
}

template <typename Proceed>
int Open(const char* path, Proceed proceed) {
  const Fault* fault = Strikes("open", IsTargetPath(path)) ? TheFault() : nullptr;
  if (fault != nullptr && fault->link[0] == '\0') {
    return Failed();
  }
  if (fault != nullptr && !fault->linkAfter) {
    ReplaceByLink(path, fault->link);
  }
  const int fd = proceed();
  if (fd >= 0 && fd < TrackedFiles) {
    Tracked[fd] = IsTargetPath(path);
  }
  if (fault != nullptr && fault->linkAfter) {
    ReplaceByLink(path, fault->link);
  }
  return fd;
}

using OpenCall = int (*)(const char*, int, ...);

// An open with a mode after the flags when it may create a file.
int OpenWithMode(OpenCall next, const char* path, int flags, va_list rest) {
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = creates ? va_arg(rest, mode_t) : 0;
  return Open(path, [&] { return next(path, flags, mode); });
}

template <typename Offset>
Offset Seek(int fd, Offset offset, int whence, Offset (*next)(int, Offset, int)) {
  if (Strikes("lseek", IsTargetFile(fd))) {
    return Failed();
  }
  return next(fd, offset, whence);
}

template <typename Proceed>
ssize_t Read(int fd, Proceed proceed) {
  if (Strikes("read", IsTargetFile(fd))) {
    return Failed();
  }
  return proceed();
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static auto next = Next<OpenCall>("open");
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenWithMode(next, path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static auto next = Next<OpenCall>("open64");
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenWithMode(next, path, flags, rest);
  va_end(rest);
  return fd;
}

// FORTIFY's open, for flags that are not known at compile time and no mode. The library's own
// checks still run: the call goes on to it.
int __open_2(const char* path, int flags) {
  static auto next = Next<int (*)(const char*, int)>("__open_2");
  return Open(path, [&] { return next(path, flags); });
}

int __open64_2(const char* path, int flags) {
  static auto next = Next<int (*)(const char*, int)>("__open64_2");
  return Open(path, [&] { return next(path, flags); });
}

// off_t is 32 bits wide on a 32-bit system here, off64_t always 64.
off_t lseek(int fd, off_t offset, int whence) {
  static auto next = Next<off_t (*)(int, off_t, int)>("lseek");
  return Seek(fd, offset, whence, next);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  static auto next = Next<off64_t (*)(int, off64_t, int)>("lseek64");
  return Seek(fd, offset, whence, next);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  return Read(fd, [&] { return next(fd, buffer, size); });
}

// FORTIFY's read, for a buffer whose size the compiler knows.
ssize_t __read_chk(int fd, void* buffer, size_t size, size_t bufferSize) {
  static auto next = Next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  return Read(fd, [&] { return next(fd, buffer, size, bufferSize); });
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd == STDOUT_FILENO) {
    RecordOutputWrite(size);
  }
  if (Strikes("write", IsTargetFile(fd))) {
    return TheFault()->shortWrite ? next(fd, buffer, size / 2) : Failed();
  }
  return next(fd, buffer, size);
}

int ftruncate(int fd, off_t length) {
  static auto next = Next<int (*)(int, off_t)>("ftruncate");
  return Strikes("ftruncate", IsTargetFile(fd)) ? Failed() : next(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  static auto next = Next<int (*)(int, off64_t)>("ftruncate64");
  return Strikes("ftruncate", IsTargetFile(fd)) ? Failed() : next(fd, length);
}

int close(int fd) {
  static auto next = Next<int (*)(int)>("close");
  const bool onTarget = IsTargetFile(fd);
  if (fd >= 0 && fd < TrackedFiles) {
    Tracked[fd] = false;
  }
  // Linux releases the descriptor even when close reports an error; so does this.
  const int result = next(fd);
  return Strikes("close", onTarget) ? Failed() : result;
}
}
