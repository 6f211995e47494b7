#include "io/output.h"

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace {

constexpr std::size_t OutputBufferSize = 128;

char OutputBuffer[OutputBufferSize];
std::size_t OutputUsed = 0;
bool OutputOpen = false;
bool OutputIsConsole = false;
OsHandle Output;

// Writes the buffered bytes to standard output in one call and empties the buffer. A short
// transfer is not looked at: only a failure reported by the system counts.
int WriteOutBuffer() {
  if (OutputUsed == 0) {
    return 0;
  }
  std::uint32_t written;
  int code = OsWrite(Output, OutputBuffer, static_cast<std::uint32_t>(OutputUsed), &written);
  OutputUsed = 0;
  return code;
}

// Adds the bytes to the buffer, writing it out each time it fills.
int BufferBytes(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    OutputBuffer[OutputUsed++] = bytes[i];
    if (OutputUsed == OutputBufferSize) {
      if (int code = WriteOutBuffer()) {
        return code;
      }
    }
  }
  return 0;
}

}  // namespace

int TryWriteLine(const std::string& text) {
  if (!OutputOpen) {
    Output = OsStandardOutput(&OutputIsConsole);
    OutputOpen = true;
  }
  if (int code = BufferBytes(text.data(), text.size())) {
    return code;
  }
  if (int code = BufferBytes("\r\n", 2)) {
    return code;
  }
  return OutputIsConsole ? WriteOutBuffer() : 0;
}

int FlushOutput() {
  return OutputOpen ? WriteOutBuffer() : 0;
}
