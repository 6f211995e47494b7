// The Windows back end: kernel32 only, with the error codes exactly as the system gives them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "app/command_line.h"
#include "platform/platform.h"
#include "platform/wtf8.h"

// The runtime would otherwise expand wildcards in its own copy of the arguments, searching the
// disk for a container path such as *.uq before the tool has even looked at its command line.
// The tool reads GetCommandLineW itself and never uses that copy.
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the runtime names it.
int _dowildcard = 0;
}

namespace {

// platform/error_codes.h names these codes without windows.h; they must be the system's own.
static_assert(InvalidFunctionCode == ERROR_INVALID_FUNCTION);
static_assert(FileNotFoundCode == ERROR_FILE_NOT_FOUND);
static_assert(PathNotFoundCode == ERROR_PATH_NOT_FOUND);
static_assert(TooManyOpenFilesCode == ERROR_TOO_MANY_OPEN_FILES);
static_assert(AccessDeniedCode == ERROR_ACCESS_DENIED);
static_assert(InvalidHandleCode == ERROR_INVALID_HANDLE);
static_assert(GeneralFailureCode == ERROR_GEN_FAILURE);
static_assert(SharingViolationCode == ERROR_SHARING_VIOLATION);
static_assert(InvalidParameterCode == ERROR_INVALID_PARAMETER);
static_assert(BrokenPipeCode == ERROR_BROKEN_PIPE);
static_assert(DiskFullCode == ERROR_DISK_FULL);
static_assert(FilenameTooLongCode == ERROR_FILENAME_EXCED_RANGE);
static_assert(FileTooLargeCode == ERROR_FILE_TOO_LARGE);
static_assert(IoDeviceCode == ERROR_IO_DEVICE);
static_assert(CannotResolveFilenameCode == ERROR_CANT_RESOLVE_FILENAME);

// GetFileInformationByHandleEx's class FileIdInfo and what it fills in, which the headers
// declare only for Windows 8 and later; the tool is built for Windows 7. The values are those of
// the Windows 8 headers.
constexpr auto FileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdInformation {
  ULONGLONG volumeSerialNumber;
  BYTE fileId[16];  // low byte first: Windows is little-endian on every processor
};
static_assert(sizeof(FileIdInformation) == 24);

// The seam keeps 0 for success, so a failed call that leaves no code of its own must still
// report something.
int LastError() {
  DWORD code = GetLastError();
  return code != 0 ? static_cast<int>(code) : GeneralFailureCode;
}

// Names go to the system only through the wide calls, so any name that Windows can store reaches
// its file as typed. An ANSI call would hand the system, with no error, a best-fit lookalike for
// every character that the ANSI code page lacks. Under code page 1252 a Polish e with ogonek
// (U+0119) becomes e, and the path names another folder. Two CJK letters become ??, a pattern
// that the existence test matches to any two-letter name. A fullwidth quotation mark (U+FF02)
// becomes a quote that splits an argument, and a fullwidth reverse solidus (U+FF3C) a backslash
// that leads into another folder. Names are converted here, right before each call: the rest of
// the tool, and the POSIX back end, never see UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows names are 16-bit code units");

// False for bytes that are not WTF-8: no name the tool is given, nor any it makes from one, holds
// such bytes, and no file may be reached in their stead.
bool WideName(const std::string& name, std::wstring* wide) {
  std::u16string units;
  if (!Utf16FromWtf8(name, &units)) {
    return false;
  }
  wide->assign(units.begin(), units.end());
  return true;
}

// The bytes that the ANSI calls would give for the name: the system's own conversion, best fit
// and all, so that messages show a name as they always did.
std::string AnsiName(const std::wstring& wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  if (length > 0) {
    length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &ansi[0], length, nullptr, nullptr);
  }
  ansi.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return ansi;
}

// CreateFileW for a name in the tool's form; one that is not WTF-8 fails as an invalid name.
HANDLE CreateFileWtf8(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags) {
  std::wstring wide;
  if (!WideName(path, &wide)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

HANDLE AsHandle(OsHandle file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the seam keeps a HANDLE as an integer.
  return reinterpret_cast<HANDLE>(file);
}

// Reads until the buffer is full or the data end: from the position, or with `fromStart` from the
// start of the file, which a synchronous handle reads at the offset given, moving its position
// past what it read. A disk file delivers everything up to its end in one call; a pipe may
// deliver less, so keep asking until the end.
int ReadUntilFull(HANDLE file, void* buffer, std::uint32_t size, bool fromStart,
                  std::uint32_t* count) {
  char* next = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    OVERLAPPED at = {};
    at.Offset = total;
    DWORD got;
    if (!ReadFile(file, next + total, size - total, &got, fromStart ? &at : nullptr)) {
      // A pipe whose writer has closed answers with ERROR_BROKEN_PIPE once its data are read,
      // and a read at an offset past the end with ERROR_HANDLE_EOF: each is the end of the data,
      // as a plain end of file is a file's, and what came before counts.
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        break;
      }
      return LastError();
    }
    if (got == 0) {
      break;
    }
    total += got;
  }
  *count = total;
  return 0;
}

// The kind of file that a handle is: 0 and the kind, or the code of a look-up that failed.
// FILE_TYPE_UNKNOWN is also the answer for a handle of no known kind, which fails nothing.
int FileTypeOf(HANDLE file, DWORD* type) {
  SetLastError(NO_ERROR);
  *type = GetFileType(file);
  return *type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR ? LastError() : 0;
}

// Standard output as found at the start of the process: a handle that names nothing is replaced
// by NUL.
struct StandardOutput {
  HANDLE handle;
  DWORD type;
  // A console takes characters, not bytes: it would read bytes in its own code page, the OEM one,
  // and no code page holds every name. On a Polish system the tool's bytes are in code page 1250
  // and the console reads them in 852, so Polish letters showed as box-drawing characters, and a
  // Greek or CJK name as question marks. Rust's standard library and Python (PEP 528) write to a
  // console in characters too.
  bool console;
};

const StandardOutput& TheStandardOutput() {
  static const StandardOutput output = [] {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD type = FILE_TYPE_UNKNOWN;
    const int failed = FileTypeOf(handle, &type);
    // A process started detached, by a scheduler or a service, or with no handles has no
    // standard output at all; one whose parent closed its standard output before starting it,
    // or handed it a dead value, holds a value that names no handle in this process. Either way
    // its lines go nowhere, as they would on NUL, and the run goes on as it would with one; the
    // POSIX back end holds a closed descriptor 1 with /dev/null the same way. Should NUL not
    // open, the first hand-over fails on the missing handle.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || failed == ERROR_INVALID_HANDLE) {
      HANDLE null = CreateFileWtf8("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
      if (null != INVALID_HANDLE_VALUE) {
        handle = null;
        type = GetFileType(handle);
      }
    }
    // NUL and other devices are character devices too, but only a console has a mode.
    DWORD mode;
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
    return StandardOutput{handle, type, console};
  }();
  return output;
}

// A name as standard output shows it: a console shows it as typed; everywhere else it goes as the
// bytes of the ANSI code page, as it always did.
std::string ShownName(const std::string& name, const std::wstring& wide) {
  return TheStandardOutput().console ? name : AnsiName(wide);
}

// The bytes of a character cut by the last hand-over to the console, which lead the next.
std::string ConsoleCut;

// One hand-over to the console, as UTF-16. A character whose bytes straddle the end waits for the
// rest of them, so that it shows whole, once; its bytes count as handed over. A console that
// writes only some of the units gets the rest; one that takes none, yet reports no failure, is a
// short transfer, which is no failure of standard output: the rest of this hand-over is left
// unwritten rather than offered again and again.
int WriteToConsole(HANDLE console, const char* bytes, std::uint32_t size, std::uint32_t* count) {
  const std::u16string units = Utf16ForScreen(ConsoleCut + std::string(bytes, size), &ConsoleCut);
  for (std::size_t done = 0; done < units.size();) {
    DWORD put = 0;
    if (!WriteConsoleW(console, units.data() + done, static_cast<DWORD>(units.size() - done), &put,
                       nullptr)) {
      // The report of this failure comes next, and must start clean: the start of a character
      // held back from this hand-over belongs to text that never showed.
      const int code = LastError();
      ConsoleCut.clear();
      return code;
    }
    if (put == 0) {
      break;
    }
    done += put;
  }
  *count = size;
  return 0;
}

}  // namespace

void OsStartProcess() {
  // A missing floppy or CD, an unreadable volume, or a crash must end the run with a message on
  // standard output, never wait for someone to click a box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  // Standard output is settled before any file is opened. Windows hands a freed handle value to
  // the next handle that a process opens: a standard output value that names nothing would
  // otherwise become the directory search's or the container's, and the lines would go to the
  // container, where the first hand-over fails.
  (void)TheStandardOutput();
}

std::vector<std::string> OsArguments(int, char**) {
  // The runtime's argv follows other quoting rules; the tool splits the raw line its own way. In
  // WTF-8 the separators and the double quote are the bytes of exactly those code units. A line
  // that a program started the tool with in the ANSI code page arrives here converted by the
  // system, and names the same files as the ANSI calls would have reached.
  const wchar_t* line = GetCommandLineW();
  std::vector<std::string> elements =
      SplitCommandLine(Wtf8FromUtf16(std::u16string(line, line + std::wcslen(line))));
  if (!elements.empty()) {
    elements.erase(elements.begin());
  }
  return elements;
}

bool OsIsExistingFile(const std::string& path) {
  // A directory search, so * and ? in the path act as a pattern and only the first match counts.
  std::wstring wide;
  if (!WideName(path, &wide)) {
    return false;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void OsMakeDirectory(const std::string& path) {
  std::wstring wide;
  if (WideName(path, &wide)) {
    (void)CreateDirectoryW(wide.c_str(), nullptr);
  }
}

int OsOpenForReading(const std::string& path, OsHandle* file) {
  // Others may go on reading and writing the container; a read-only file opens all the same.
  HANDLE handle = CreateFileWtf8(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  *file = reinterpret_cast<OsHandle>(handle);
  return 0;
}

int OsOpenToCompare(const std::string& path, OsHandle* file) {
  if (int code = OsOpenForReading(path, file)) {
    return code;
  }
  // On Windows no device or pipe lies in a folder; one reached so anyway is not compared.
  DWORD type;
  if (FileTypeOf(AsHandle(*file), &type) != 0 || type != FILE_TYPE_DISK) {
    CloseHandle(AsHandle(*file));
    return InvalidFunctionCode;
  }
  return 0;
}

int OsOpenMemberFile(const std::string& path, OsHandle* file) {
  HANDLE handle =
      CreateFileWtf8(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  *file = reinterpret_cast<OsHandle>(handle);
  return 0;
}

int OsCutFile(OsHandle file) {
  DWORD type;
  if (int code = FileTypeOf(AsHandle(file), &type)) {
    return code;
  }
  // A pipe is refused, as POSIX refuses a FIFO: under Wine a FIFO at a member's path is one, and
  // would have the tool for a reader, which never reads, so that its bytes would be lost.
  if (type == FILE_TYPE_PIPE) {
    return InvalidFunctionCode;
  }
  // What CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL does to an existing file, on the handle: a
  // device is left as it is; a hidden or system file is refused, untouched, with
  // ERROR_ACCESS_DENIED (Wine's own CREATE_ALWAYS replaces one); any other is cut, and left with
  // the attributes of a new file, archive alone, which keeps a compressed or encrypted one so.
  if (type != FILE_TYPE_DISK) {
    return 0;
  }
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  if ((basic.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
    return AccessDeniedCode;
  }
  // Position 0 is no valid position's all-ones value, so the result alone tells a failure.
  if (SetFilePointer(AsHandle(file), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !SetEndOfFile(AsHandle(file))) {
    return LastError();
  }
  // Times of 0 are left as they are.
  basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  return 0;
}

int OsSetPosition(OsHandle file, std::uint32_t offset) {
  // A pipe has no position. SetFilePointer is documented as not for a pipe, and Windows may
  // answer it on one with success while moving nothing: every member would then be read in the
  // pipe's order, whatever its offset, and the run would end normally with the wrong bytes.
  // Wine refuses it on a pipe of its own with error 66. A pipe is refused here with the code
  // that Linux and Wine give for a FIFO, whatever the system would answer. A character device,
  // such as NUL, is positioned as any file.
  if (GetFileType(AsHandle(file)) == FILE_TYPE_PIPE) {
    return InvalidFunctionCode;
  }
  // Offsets stay below 32 MiB, so the low 32 bits say it all; the all-ones value that signals
  // failure is also a valid position, so only the last error tells them apart.
  SetLastError(0);
  DWORD position = SetFilePointer(AsHandle(file), static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
    return LastError();
  }
  return 0;
}

int OsRead(OsHandle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
  return ReadUntilFull(AsHandle(file), buffer, size, false, count);
}

int OsReadFirstBytes(OsHandle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
  return ReadUntilFull(AsHandle(file), buffer, size, true, count);
}

int OsWrite(OsHandle file, const void* buffer, std::uint32_t size, std::uint32_t* count) {
  const StandardOutput& output = TheStandardOutput();
  if (output.console && AsHandle(file) == output.handle) {
    return WriteToConsole(output.handle, static_cast<const char*>(buffer), size, count);
  }
  DWORD put;
  if (!WriteFile(AsHandle(file), buffer, size, &put, nullptr)) {
    return LastError();
  }
  *count = put;
  return 0;
}

int OsClose(OsHandle file) {
  if (!CloseHandle(AsHandle(file))) {
    return LastError();
  }
  return 0;
}

int OsIdentifyFile(OsHandle file, OsFileId* id) {
  // Only a disk file has a volume and an index; a device or a pipe has none.
  DWORD type;
  if (int code = FileTypeOf(AsHandle(file), &type)) {
    return code;
  }
  if (type != FILE_TYPE_DISK) {
    *id = {};
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(file), &info)) {
    return LastError();
  }
  const std::uint64_t ticks = static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime)
                                  << 32 |
                              info.ftLastWriteTime.dwLowDateTime;
  constexpr std::uint64_t TicksPerSecond = 10000000;  // of 100 ns each
  *id = {info.dwVolumeSerialNumber,
         {static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, 0},
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
         static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
         static_cast<std::int64_t>(ticks / TicksPerSecond),
         static_cast<std::uint32_t>(ticks % TicksPerSecond * 100)};
  // From Windows 8 on, the volume's whole serial number and the file's 128-bit ID: on ReFS the
  // 64-bit index above need not be unique. Windows 7 refuses the class, and so may a file
  // system, and the numbers above stay. That depends on the system and the file system, not on
  // the handle, so every path to one file gives its numbers in one form.
  FileIdInformation ids;
  if (GetFileInformationByHandleEx(AsHandle(file), FileIdInfoClass, &ids, sizeof ids)) {
    id->volume = ids.volumeSerialNumber;
    std::memcpy(id->index, ids.fileId, sizeof id->index);
  }
  return 0;
}

OsHandle OsStandardOutput(bool* isCharacterDevice) {
  const StandardOutput& output = TheStandardOutput();
  *isCharacterDevice = output.type == FILE_TYPE_CHAR;
  return reinterpret_cast<OsHandle>(output.handle);
}

std::string OsModuleName(const void* address, std::uint32_t* offset) {
  // The allocation that holds the code is the module's image, and its base is the module handle.
  MEMORY_BASIC_INFORMATION region;
  std::wstring path;
  DWORD length = 0;
  if (VirtualQuery(address, &region, sizeof region) != 0) {
    auto base = static_cast<const char*>(region.AllocationBase);
    *offset = static_cast<std::uint32_t>(static_cast<const char*>(address) - base);
    // A program's path may be longer than MAX_PATH. A name that does not fit comes back cut to
    // the buffer's size, its last unit a NUL on Windows and a letter under Wine, so the buffer
    // grows until the name fits.
    auto module = static_cast<HMODULE>(region.AllocationBase);
    do {
      path.resize(path.empty() ? MAX_PATH : path.size() * 2);
      length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    } while (length == path.size());
  } else {
    *offset = 0;
  }
  if (length == 0) {
    return "ulmor.exe";
  }
  // Cut before converting: in a double-byte code page the second byte of a character may be the
  // backslash's.
  std::wstring name(path, 0, length);
  name.erase(0, name.rfind(L'\\') + 1);
  return ShownName(Wtf8FromUtf16(std::u16string(name.begin(), name.end())), name);
}

std::string OsDisplayName(const std::string& name) {
  std::wstring wide;
  return WideName(name, &wide) ? ShownName(name, wide) : name;
}

void OsSleep(unsigned milliseconds) {
  Sleep(milliseconds);
}

void OsExit(int status) {
  ExitProcess(static_cast<UINT>(status));
}
