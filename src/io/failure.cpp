#include "io/failure.h"

#include <cstdio>

#include "io/output.h"
#include "platform/error_codes.h"
#include "platform/platform.h"

namespace {

struct IoMessage {
  int code;
  const char* text;
};

// The report's message table, kept whole. Codes 100 and 106 belong to kinds of reading that the
// tool never does, so no run of its own makes them. They stand because the table is the report's,
// as the manual page lists it: should a system call ever give 100 or 106, the report still shows
// the table's words for it, not "I/O error 100".
constexpr IoMessage IoMessages[] = {
    {FileNotFoundCode, "File not found"},
    {PathNotFoundCode, "Invalid filename"},
    {TooManyOpenFilesCode, "Too many open files"},
    {AccessDeniedCode, "File access denied"},
    {ReadBeyondEndCode, "Read beyond end of file"},
    {ShortWriteCode, "Disk full"},
    {InvalidNumericInputCode, "Invalid numeric input"},
};

}  // namespace

std::string IoErrorText(int code) {
  for (const IoMessage& message : IoMessages) {
    if (message.code == code) {
      return message.text;
    }
  }
  return "I/O error " + std::to_string(code);
}

std::string IoFailureReport(const std::string& module, unsigned location, int code) {
  char address[9];
  std::snprintf(address, sizeof address, "%08X", location);
  std::string message = IoErrorText(code);
  if (!message.empty() && message.back() != '.') {
    message += '.';
  }
  // The lone line feed splits the report into two lines; the line end proper comes after.
  return "Exception EInOutError in module " + module + " at " + address + ".\n" + message;
}

[[gnu::noinline]] void GuardedWriteLine(const std::string& text) {
  if (int code = TryWriteLine(text)) {
    ReportIoFailure(code, CALL_SITE);
  }
}

void EndProcess(int status) {
  // A failed flush at the very end goes unreported and leaves the status as it is.
  (void)FlushOutput();
  OsExit(status);
}

void FatalError(const std::string& text) {
  GuardedWriteLine("Blad: " + text + ".");
  OsSleep(ExitPauseMs);
  EndProcess(1);
}

void FatalEndOfFile() {
  FatalError("nieoczekiwany koniec pliku");
}

void ReportIoFailure(int code, const void* site) {
  std::uint32_t location;
  std::string module = OsModuleName(site, &location);
  // If standard output itself is what failed, the report cannot be shown either; the status
  // still tells the failure.
  (void)TryWriteLine(IoFailureReport(module, location, code));
  EndProcess(1);
}
