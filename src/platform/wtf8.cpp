#include "platform/wtf8.h"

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

// The sequences a lead byte starts. The range of the byte after the lead rules out what no text
// holds: an overlong form, which a shorter sequence would spell, and a code point beyond U+10FFFF.
// Every later byte is any continuation byte, 80 to BF. No row takes a continuation byte, C0, C1
// (overlong forms of ASCII) or F5 to FF as a lead.
struct SequenceKind {
  unsigned char firstLead;
  unsigned char lastLead;
  unsigned char length;
  unsigned char leastSecond;
  unsigned char mostSecond;
};

constexpr SequenceKind SequenceKinds[] = {
    {0x00, 0x7F, 1, 0, 0},
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    // ED A0 to ED BF are the surrogates, which WTF-8 carries.
    {0xE1, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

enum class Sequence { Whole, Cut, Invalid };

// The sequence that starts at bytes[at]: Whole with its code point and length; Cut when the bytes
// end before it does and more bytes can still complete it; otherwise Invalid.
Sequence Decode(const std::string& bytes, std::size_t at, char32_t* point, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const SequenceKind* kind = nullptr;
  for (const SequenceKind& candidate : SequenceKinds) {
    if (lead >= candidate.firstLead && lead <= candidate.lastLead) {
      kind = &candidate;
      break;
    }
  }
  if (kind == nullptr) {
    return Sequence::Invalid;
  }
  char32_t value = kind->length == 1 ? lead : lead & (0x7FU >> kind->length);
  for (std::size_t k = 1; k < kind->length; ++k) {
    if (at + k == bytes.size()) {
      return Sequence::Cut;
    }
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    const bool second = k == 1;
    if (next < (second ? kind->leastSecond : 0x80) || next > (second ? kind->mostSecond : 0xBF)) {
      return Sequence::Invalid;
    }
    value = value << 6 | (next & 0x3F);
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
