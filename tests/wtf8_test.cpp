#include "platform/wtf8.h"

#include <gtest/gtest.h>

namespace {

// Names and their bytes in the tool's form; each must convert both ways.
struct NameCase {
  const char* name;
  std::u16string units;
  std::string bytes;
};

const NameCase NameCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"C:\\out dir\\\"x\"\t1", "C:\\out dir\\\"x\"\t1"},
    {"Polish", u"Narz\u0119dzia\\wyniki-\u017C",
     "Narz\xC4\x99"
     "dzia\\wyniki-\xC5\xBC"},
    {"LastTwoByte", u"\u07FF", "\xDF\xBF"},
    {"FirstThreeByte", u"\u0800", "\xE0\xA0\x80"},
    {"Cjk", u"\u65E5\u672C.uq", "\xE6\x97\xA5\xE6\x9C\xAC.uq"},
    // Fullwidth quotation mark and reverse solidus: no byte of theirs is '"' or '\'.
    {"Fullwidth", u"\uFF02x\uFF3C", "\xEF\xBC\x82x\xEF\xBC\xBC"},
    {"LastBmp", u"\uFFFF", "\xEF\xBF\xBF"},
    {"PairIsOneCodePoint", u"a\U0001F600b",
     "a\xF0\x9F\x98\x80"
     "b"},
    {"LastCodePoint", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    // Lone surrogates, which a Windows file name may hold, take three bytes each.
    {"LoneHigh", u"a\xD800.uq", "a\xED\xA0\x80.uq"},
    {"LoneLow", u"\xDFFFz", "\xED\xBF\xBFz"},
    {"HighAtEnd", u"x\xDBFF", "x\xED\xAF\xBF"},
    {"LowBeforeHigh", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
    {"HighHighLow", u"\xD800\xD83D\xDE00", "\xED\xA0\x80\xF0\x9F\x98\x80"},
};

class Wtf8Names : public testing::TestWithParam<NameCase> {};

TEST_P(Wtf8Names, FromUtf16) {
  EXPECT_EQ(Wtf8FromUtf16(GetParam().units), GetParam().bytes);
}

TEST_P(Wtf8Names, ToUtf16) {
  std::u16string units = u"left over";
  ASSERT_TRUE(Utf16FromWtf8(GetParam().bytes, &units));
  EXPECT_EQ(units, GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Conversion, Wtf8Names, testing::ValuesIn(NameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return info.param.name;
                         });

// Joining a name that ends in a high surrogate to one that starts with a low one gives the pair.
TEST(Wtf8Join, SplitPairGivesThePair) {
  std::u16string units;
  ASSERT_TRUE(Utf16FromWtf8("\xED\xA0\xBD\xED\xB8\x80", &units));
  EXPECT_EQ(units, u"\U0001F600");
}

// Every sequence of code units survives the round trip; two units cover lone, paired and
// misordered surrogates next to every kind of neighbour.
TEST(Wtf8RoundTrip, EveryPairOfUnits) {
  const char16_t samples[] = {0x01,   0x20,   0x22,   0x5C,   0x7F,   0x80,
                              0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                              0xDFFF, 0xE000, 0xFF02, 0xFF3C, 0xFFFD, 0xFFFF};
  for (char16_t first : samples) {
    for (char16_t second : samples) {
      const std::u16string units = {first, second};
      std::u16string back;
      ASSERT_TRUE(Utf16FromWtf8(Wtf8FromUtf16(units), &back)) << first << " " << second;
      EXPECT_EQ(back, units) << first << " " << second;
    }
  }
}

// Bytes that no Windows name gives are refused, never read as some other name.
struct InvalidCase {
  const char* name;
  std::string bytes;
};

const InvalidCase InvalidCases[] = {
    {"LoneContinuation", "a\x80"},
    {"TruncatedTwoByte", "a\xC4"},
    {"TruncatedFourByte", "\xF0\x9F\x98"},
    {"LeadBeforeAscii", "\xC4z"},
    // A lead byte where a continuation byte belongs starts a character of its own.
    {"LeadBeforeLead", "\xC5\xC5"},
    {"LeadInsideThreeByte", "\xE6\x97\xE6"},
    {"OverlongSlash", "\xC0\xAF"},
    {"OverlongQuote", "\xC0\xA2"},
    {"OverlongThreeByte", "\xE0\x80\xA2"},
    {"OverlongFourByte", "\xF0\x80\x80\xA2"},
    {"BeyondLastCodePoint", "\xF4\x90\x80\x80"},
    {"FiveByteLead", "\xF8\x88\x80\x80\x80"},
    {"ByteFF", "\xFF"},
};

class Wtf8Invalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(Wtf8Invalid, Refused) {
  std::u16string units;
  EXPECT_FALSE(Utf16FromWtf8(GetParam().bytes, &units));
}

INSTANTIATE_TEST_SUITE_P(Conversion, Wtf8Invalid, testing::ValuesIn(InvalidCases),
                         [](const testing::TestParamInfo<InvalidCase>& info) {
                           return info.param.name;
                         });

// Text for the console, handed over in two pieces cut at every byte: each character shows whole,
// once, whichever piece its bytes fell in.
TEST(Wtf8Screen, EveryCutShowsTheTextWhole) {
  const std::string text =
      "Blad: brak-za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xCE\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 "
      "\xED\xA0\x80.uq.\r\n";
  const std::u16string shown =
      u"Blad: brak-za\u017C\u00F3\u0142\u0107 \u03A9 \u65E5 \U0001F600 "
      u"\xD800.uq.\r\n";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::string rest = "left over";
    std::u16string units = Utf16ForScreen(text.substr(0, cut), &rest);
    units += Utf16ForScreen(rest + text.substr(cut), &rest);
    EXPECT_EQ(units, shown) << "cut at " << cut;
    EXPECT_EQ(rest, "") << "cut at " << cut;
  }
}

// Only the bytes of a character that the text may still complete wait for more; bytes that start
// no character show as U+FFFD, each once, and the text goes on.
TEST(Wtf8Screen, WhatWaitsAndWhatIsReplaced) {
  struct Case {
    std::string bytes;
    std::u16string units;
    std::string rest;
  };
  const Case cases[] = {
      {"a\xC5", u"a", "\xC5"},
      {"a\xF0\x9F\x98", u"a", "\xF0\x9F\x98"},
      {"\x80z", u"\uFFFDz", ""},
      {"\xC5\xC5\xBC", u"\uFFFD\u017C", ""},
      {"\xC4z\xE6\x97", u"\uFFFDz", "\xE6\x97"},
      {"\xC0\xAF\xFF", u"\uFFFD\uFFFD\uFFFD", ""},
  };
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(Utf16ForScreen(c.bytes, &rest), c.units) << c.bytes;
    EXPECT_EQ(rest, c.rest) << c.bytes;
  }
}

}  // namespace
