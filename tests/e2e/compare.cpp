#include "compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// How many bytes of each side a failure shows: from a few before the first difference.
constexpr std::size_t BytesBeforeDifference = 8;
constexpr std::size_t BytesInWindow = 16;
// How many of the files that differ a failure names.
constexpr std::size_t FilesNamed = 8;

std::string HexNumber(std::size_t number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%zx", number);
  return digits;
}

// One side's line: its bytes from `from` on, in hex, with the one at `at` in brackets, or "[end]"
// there where this side ends; then the same bytes as text, a dot for each that is not printable.
std::string WindowLine(const char* side, const Bytes& bytes, std::size_t from, std::size_t at) {
  std::string hex;
  std::string text;
  for (std::size_t i = from; i < std::min(bytes.size(), from + BytesInWindow); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    char digits[8];
    std::snprintf(digits, sizeof digits, i == at ? "[%02x] " : "%02x ", byte);
    hex += digits;
    text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
  }
  if (at == bytes.size()) {
    hex += "[end] ";
  }
  return std::string("  ") + side + " from " + HexNumber(from) + ": " + hex + "|" + text + "|";
}

}  // namespace

testing::AssertionResult SameBytes(const std::string& name, const Bytes& actual,
                                   const Bytes& expected) {
  const std::size_t common = std::min(actual.size(), expected.size());
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first -
      actual.begin());
  if (at == actual.size() && at == expected.size()) {
    return testing::AssertionSuccess();
  }
  const std::size_t from = at - std::min(at, BytesBeforeDifference);
  return testing::AssertionFailure()
         << name << ": " << actual.size() << " bytes, expected " << expected.size()
         << "; the first difference is at byte " << at << " (" << HexNumber(at) << ")\n"
         << WindowLine("actual  ", actual, from, at) << "\n"
         << WindowLine("expected", expected, from, at);
}

testing::AssertionResult SameFiles(const std::string& dir,
                                   const std::map<std::string, Bytes>& expected) {
  testing::AssertionResult first = testing::AssertionSuccess();
  std::vector<std::string> differing;
  for (const auto& [name, bytes] : expected) {
    testing::AssertionResult same = SameBytes(name, ReadBytes(dir + "/" + name), bytes);
    if (!same) {
      if (differing.empty()) {
        first = same;
      }
      differing.push_back(name);
    }
  }
  if (differing.size() > 1) {
    first << "\n" << differing.size() << " of " << expected.size() << " files differ:";
    for (std::size_t i = 0; i < std::min(differing.size(), FilesNamed); ++i) {
      first << " " << differing[i];
    }
    if (differing.size() > FilesNamed) {
      first << " ...";
    }
  }
  return first;
}

testing::AssertionResult OutputMatches(const std::string& expected, const std::string& module,
                                       const Bytes& actual) {
  std::string pattern = expected;
  for (std::size_t at; (at = pattern.find("{module}")) != std::string::npos;) {
    pattern.replace(at, 8, module);
  }
  // Each "{addr}" takes the eight bytes that `actual` has in its place when they are upper-case
  // hexadecimal digits; otherwise it stays, and differs there.
  Bytes filled;
  for (std::size_t p = 0; p < pattern.size();) {
    if (pattern.compare(p, 6, "{addr}") == 0) {
      const Bytes digits = actual.substr(std::min(filled.size(), actual.size()), 8);
      const bool address =
          digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return std::isxdigit(byte) && !std::islower(byte);
          });
      filled += address ? digits : "{addr}";
      p += 6;
    } else {
      filled += pattern[p++];
    }
  }
  return SameBytes("standard output", actual, filled);
}
