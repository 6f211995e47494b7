// The POSIX back end: gives the tool what it expects of the Windows calls it was designed on.
//
// It is Linux's back end, not any POSIX system's, in three places: OsModuleName takes the
// program's own path from /proc/self/exe and counts report offsets from __executable_start, which
// the GNU linker places, and OsClose relies on Linux releasing a descriptor whose close a signal
// interrupted. The rest is plain POSIX.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix_errors.h"

// The start of the executable's image, placed by the linker; report offsets count from here.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the linker names it.
extern "C" char __executable_start;

namespace {

struct ErrnoMapping {
  int error;
  int code;
};

// errno values and the Windows system error codes for the same conditions.
constexpr ErrnoMapping ErrnoCodes[] = {
    {ESPIPE, InvalidFunctionCode},  // a pipe has no position to set
    {ENOENT, FileNotFoundCode},
    {ENOTDIR, PathNotFoundCode},
    {EMFILE, TooManyOpenFilesCode},
    {ENFILE, TooManyOpenFilesCode},
    {EACCES, AccessDeniedCode},
    {EPERM, AccessDeniedCode},
    {EROFS, AccessDeniedCode},
    {EISDIR, AccessDeniedCode},
    {EBADF, InvalidHandleCode},
    {EBUSY, SharingViolationCode},
    {ETXTBSY, SharingViolationCode},
    {EINVAL, InvalidParameterCode},
    {EPIPE, BrokenPipeCode},
    {ENOSPC, DiskFullCode},
    {EDQUOT, DiskFullCode},
    {ENAMETOOLONG, FilenameTooLongCode},
    {EFBIG, FileTooLargeCode},
    {EIO, IoDeviceCode},
    {ELOOP, CannotResolveFilenameCode},
};

int LastError(bool creating = false) {
  return WindowsErrorCode(errno, creating);
}

// Makes the call again for as long as a signal interrupts it before it has done anything; a
// Windows call is never interrupted that way.
template <typename Call>
auto RetryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Reads until the buffer is full or the file ends: from the position, or with `fromStart` from
// the start of the file, leaving the position as it is. A pipe or a slow device may deliver less
// than asked before the end; Windows file reads fall short only at the end, so keep reading
// until then.
int ReadUntilFull(OsHandle file, void* buffer, std::uint32_t size, bool fromStart,
                  std::uint32_t* count) {
  const int fd = static_cast<int>(file);
  char* next = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    ssize_t got = RetryInterrupted([&] {
      return fromStart ? pread(fd, next + total, size - total, total)
                       : read(fd, next + total, size - total);
    });
    if (got == -1) {
      return LastError();
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::uint32_t>(got);
  }
  *count = total;
  return 0;
}

// Opens the path with `flags`; a new file gets the permissions that the umask leaves.
int OpenPath(const std::string& path, int flags, bool creating, OsHandle* file) {
  int fd = RetryInterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, 0666); });
  if (fd == -1) {
    return LastError(creating);
  }
  *file = fd;
  return 0;
}

OsFileId IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          {static_cast<std::uint64_t>(info.st_ino), 0},
          S_ISREG(info.st_mode),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

// Links are followed, as opening the path would follow them.
bool IdentifyPath(const std::string& path, OsFileId* id) {
  struct stat info;
  if (stat(path.c_str(), &info) == -1) {
    return false;
  }
  *id = IdentityOf(info);
  return true;
}

// True when the path leads to the executable that this process runs.
bool IsOwnExecutable(const std::string& path) {
  OsFileId running;
  OsFileId found;
  return IdentifyPath("/proc/self/exe", &running) && IdentifyPath(path, &found) &&
         running.volume == found.volume && running.index[0] == found.index[0];
}

}  // namespace

int WindowsErrorCode(int error, bool creating) {
  // Creating a file fails with a missing name only when a directory on the way is missing:
  // Windows calls that a missing path, not a missing file.
  if (error == ENOENT && creating) {
    return PathNotFoundCode;
  }
  for (const ErrnoMapping& mapping : ErrnoCodes) {
    if (mapping.error == error) {
      return mapping.code;
    }
  }
  return GeneralFailureCode;
}

void OsStartProcess() {
  // With descriptor 0, 1 or 2 closed, the next open would take its number, and a container or
  // member file could receive the program's text. Hold each closed one with /dev/null.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != -1 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
  // A reader that went away, or a file-size limit, is a failed operation like any other, not
  // a reason for the process to die.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> OsArguments(int argc, char** argv) {
  // The shell has already split and unquoted the line. An empty argument stands where Windows
  // would see an empty pair of double quotes, which never counts.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') {
      arguments.emplace_back(argv[i]);
    }
  }
  return arguments;
}

bool OsIsExistingFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void OsMakeDirectory(const std::string& path) {
  (void)mkdir(path.c_str(), 0777);
}

int OsOpenForReading(const std::string& path, OsHandle* file) {
  return OpenPath(path, O_RDONLY, false, file);
}

int OsOpenToCompare(const std::string& path, OsHandle* file) {
  // Looked at first, so that nothing but a regular file is opened: opening a FIFO for reading
  // waits for a writer, and opening a device may do something to it. Without waiting, and as no
  // controlling terminal, should the path lead elsewhere by the time it is opened.
  struct stat info;
  if (stat(path.c_str(), &info) == -1) {
    return LastError();
  }
  if (!S_ISREG(info.st_mode)) {
    return InvalidFunctionCode;
  }
  if (int code = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, false, file)) {
    return code;
  }
  if (fstat(static_cast<int>(*file), &info) == -1 || !S_ISREG(info.st_mode)) {
    close(static_cast<int>(*file));
    return InvalidFunctionCode;
  }
  return 0;
}

int OsOpenMemberFile(const std::string& path, OsHandle* file) {
  return OpenPath(path, O_RDWR | O_CREAT, true, file);
}

int OsCutFile(OsHandle file) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) == -1) {
    return LastError();
  }
  // Refused as a pipe is refused a position (platform.h says why).
  if (S_ISFIFO(info.st_mode)) {
    return InvalidFunctionCode;
  }
  // As O_TRUNC would, only a regular file is cut: a device such as /dev/null stays as it is.
  if (S_ISREG(info.st_mode) &&
      RetryInterrupted([&] { return ftruncate(static_cast<int>(file), 0); }) == -1) {
    return LastError();
  }
  return 0;
}

int OsSetPosition(OsHandle file, std::uint32_t offset) {
  if (lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) == -1) {
    return LastError();
  }
  return 0;
}

int OsRead(OsHandle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
  return ReadUntilFull(file, buffer, size, false, count);
}

int OsReadFirstBytes(OsHandle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
  return ReadUntilFull(file, buffer, size, true, count);
}

int OsWrite(OsHandle file, const void* buffer, std::uint32_t size, std::uint32_t* count) {
  ssize_t put = RetryInterrupted([&] { return write(static_cast<int>(file), buffer, size); });
  if (put == -1) {
    return LastError();
  }
  *count = static_cast<std::uint32_t>(put);
  return 0;
}

int OsClose(OsHandle file) {
  // After EINTR the descriptor is already released on Linux: retrying could close another.
  if (close(static_cast<int>(file)) == -1 && errno != EINTR) {
    return LastError();
  }
  return 0;
}

int OsIdentifyFile(OsHandle file, OsFileId* id) {
  // Every kind of file has a device and an inode here, a FIFO or a device too, and a path can
  // lead to each of them.
  struct stat info;
  if (fstat(static_cast<int>(file), &info) == -1) {
    return LastError();
  }
  *id = IdentityOf(info);
  return 0;
}

OsHandle OsStandardOutput(bool* isCharacterDevice) {
  struct stat info;
  *isCharacterDevice = fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
  return STDOUT_FILENO;
}

std::string OsModuleName(const void* address, std::uint32_t* offset) {
  *offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                       reinterpret_cast<std::uintptr_t>(&__executable_start));
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) {
    return "ulmor";
  }
  std::string name(path, static_cast<std::size_t>(length));
  // The kernel marks the path of an executable that was removed or replaced during the run, as a
  // package upgrade does, with a suffix; an executable really named so is still found there.
  const std::string deleted = " (deleted)";
  if (name.size() > deleted.size() &&
      name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0 &&
      !IsOwnExecutable(name)) {
    name.erase(name.size() - deleted.size());
  }
  return name.substr(name.rfind('/') + 1);
}

std::string OsDisplayName(const std::string& name) {
  return name;
}

void OsSleep(unsigned milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

void OsExit(int status) {
  _exit(status);
}
