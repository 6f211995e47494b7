#include "platform/wtf8.h"

#include <algorithm>

namespace {

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendCodePoint(char32_t point, std::string* bytes) {
  auto byte = [bytes](char32_t value) { *bytes += static_cast<char>(value); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | point >> 6);
    byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | point >> 12);
    byte(0x80 | (point >> 6 & 0x3F));
    byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | point >> 18);
    byte(0x80 | (point >> 12 & 0x3F));
    byte(0x80 | (point >> 6 & 0x3F));
    byte(0x80 | (point & 0x3F));
  }
}

struct SequenceKind {
  unsigned char leadMask;  // the lead byte's marker bits
  unsigned char leadBits;  // their value
  unsigned char length;
  char32_t least;  // below this the sequence is overlong: another, shorter one says the same
};

constexpr SequenceKind SequenceKinds[] = {
    {0x80, 0x00, 1, 0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

enum class Sequence { Whole, Cut, Invalid };

// The sequence that starts at bytes[at]: Whole with its code point and length, Cut when the bytes
// end before it does, or Invalid.
Sequence Decode(const std::string& bytes, std::size_t at, char32_t* point, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const SequenceKind* kind = nullptr;
  for (const SequenceKind& candidate : SequenceKinds) {
    if ((lead & candidate.leadMask) == candidate.leadBits) {
      kind = &candidate;
      break;
    }
  }
  if (kind == nullptr) {
    return Sequence::Invalid;
  }
  const std::size_t available = std::min<std::size_t>(kind->length, bytes.size() - at);
  char32_t value = lead & static_cast<unsigned char>(~kind->leadMask);
  for (std::size_t k = 1; k < available; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) {
      return Sequence::Invalid;
    }
    value = value << 6 | (next & 0x3F);
  }
  if (available < kind->length) {
    return Sequence::Cut;
  }
  if (value < kind->least || value > 0x10FFFF) {
    return Sequence::Invalid;
  }
  *point = value;
  *length = kind->length;
  return Sequence::Whole;
}

void AppendUnits(char32_t point, std::u16string* units) {
  if (point < 0x10000) {
    *units += static_cast<char16_t>(point);
  } else {
    *units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
    *units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
  }
}

}  // namespace

std::string Wtf8FromUtf16(const std::u16string& units) {
  std::string bytes;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    if (IsHighSurrogate(point) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      point = 0x10000 + ((point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    AppendCodePoint(point, &bytes);
  }
  return bytes;
}

bool Utf16FromWtf8(const std::string& bytes, std::u16string* units) {
  units->clear();
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t point = 0;
    std::size_t length = 0;
    if (Decode(bytes, i, &point, &length) != Sequence::Whole) {
      return false;
    }
    AppendUnits(point, units);
    i += length;
  }
  return true;
}

std::u16string Utf16ForScreen(const std::string& bytes, std::string* cut) {
  std::u16string units;
  cut->clear();
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t point = 0;
    std::size_t length = 0;
    switch (Decode(bytes, i, &point, &length)) {
      case Sequence::Whole:
        AppendUnits(point, &units);
        i += length;
        break;
      case Sequence::Cut:
        *cut = bytes.substr(i);
        return units;
      case Sequence::Invalid:
        units += u'\uFFFD';
        ++i;
        break;
    }
  }
  return units;
}
