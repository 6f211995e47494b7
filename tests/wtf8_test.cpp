#include "platform/wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Names and their bytes in the tool's form; each must convert both ways. The tables of this file
// are constants, which a start of the program does not build: under an emulator every start pays
// for each line of code it runs, and each case starts the program anew.
struct NameCase {
  const char* name;
  std::u16string_view units;
  std::string_view bytes;
};

constexpr NameCase NameCases[] = {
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
  EXPECT_EQ(Wtf8FromUtf16(std::u16string(GetParam().units)), GetParam().bytes);
}

TEST_P(Wtf8Names, ToUtf16) {
  std::u16string units = u"left over";
  ASSERT_TRUE(Utf16FromWtf8(std::string(GetParam().bytes), &units));
  EXPECT_EQ(units, std::u16string(GetParam().units));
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
  std::string_view bytes;
};

constexpr InvalidCase InvalidCases[] = {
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
  EXPECT_FALSE(Utf16FromWtf8(std::string(GetParam().bytes), &units));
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

// Bytes at the end of a piece wait for the next one only when they are a true start of a
// character, one that bytes yet to come can complete. Any other byte shows as U+FFFD at once, each
// once, and the text goes on: a lead byte that starts no character, and a lead whose next byte is
// outside the range the lead allows. Surrogates, which WTF-8 carries, are characters too.
struct ScreenCase {
  const char* name;
  std::string_view bytes;
  std::u16string_view units;
  std::string_view rest;
};

constexpr ScreenCase ScreenCases[] = {
    {"TwoByteStart", "a\xC5", u"a", "\xC5"},
    {"FirstTwoByteLead", "a\xC2", u"a", "\xC2"},
    {"LastThreeByteLead", "a\xEF\xBF", u"a", "\xEF\xBF"},
    {"ThreeByteAfterOverlongRange", "a\xE0\xA0", u"a", "\xE0\xA0"},
    {"SurrogateStart", "a\xED\xA0", u"a", "\xED\xA0"},
    {"FourByteStart", "a\xF0\x9F\x98", u"a", "\xF0\x9F\x98"},
    {"FourByteAfterOverlongRange", "a\xF0\x90", u"a", "\xF0\x90"},
    {"LastCodePointStart", "a\xF4\x8F\xBF", u"a", "\xF4\x8F\xBF"},
    {"LoneContinuation", "\x80z", u"\uFFFDz", ""},
    {"LeadBeforeLead", "\xC5\xC5\xBC", u"\uFFFD\u017C", ""},
    {"LeadBeforeAscii", "\xC4z\xE6\x97", u"\uFFFDz", "\xE6\x97"},
    {"OverlongAndFF", "\xC0\xAF\xFF", u"\uFFFD\uFFFD\uFFFD", ""},
    // At the end of a piece as anywhere else.
    {"OverlongLeadC0", "a\xC0", u"a\uFFFD", ""},
    {"OverlongLeadC1", "a\xC1", u"a\uFFFD", ""},
    {"LeadBeyondLastCodePoint", "a\xF5", u"a\uFFFD", ""},
    {"LastFourBytePattern", "a\xF7", u"a\uFFFD", ""},
    {"FiveByteLead", "a\xF8", u"a\uFFFD", ""},
    {"ByteFF", "a\xFF", u"a\uFFFD", ""},
    {"OverlongThreeByte", "a\xE0\x80", u"a\uFFFD\uFFFD", ""},
    {"OverlongThreeByteLast", "a\xE0\x9F", u"a\uFFFD\uFFFD", ""},
    {"OverlongFourByte", "a\xF0\x80", u"a\uFFFD\uFFFD", ""},
    {"OverlongFourByteLast", "a\xF0\x8F\xBF", u"a\uFFFD\uFFFD\uFFFD", ""},
    {"BeyondLastCodePoint", "a\xF4\x90", u"a\uFFFD\uFFFD", ""},
    {"FarBeyondLastCodePoint", "a\xF4\xBF\xBF", u"a\uFFFD\uFFFD\uFFFD", ""},
};

class Wtf8ScreenBytes : public testing::TestWithParam<ScreenCase> {};

TEST_P(Wtf8ScreenBytes, WaitsOrIsReplaced) {
  std::string rest = "left over";
  EXPECT_EQ(Utf16ForScreen(std::string(GetParam().bytes), &rest), std::u16string(GetParam().units));
  EXPECT_EQ(rest, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Conversion, Wtf8ScreenBytes, testing::ValuesIn(ScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           return info.param.name;
                         });

// Whether some bytes after `start` make it a name of one character. A byte after the lead is
// valid or not by ranges whose edges are these, so they stand for every continuation byte.
bool Completable(const std::string& start) {
  if (start.size() >= 4) {
    return false;
  }
  for (const char next : {'\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF'}) {
    const std::string longer = start + next;
    std::u16string units;
    if (Utf16FromWtf8(longer, &units) || Completable(longer)) {
      return true;
    }
  }
  return false;
}

// Every lead beyond ASCII, alone and with each continuation byte or a sample of other bytes after
// it, waits whole exactly when a name could complete it.
TEST(Wtf8Screen, OnlyWhatANameCouldCompleteWaits) {
  std::vector<std::string> afterLead = {
      "", std::string(1, '\0'), "A", "\x7F", "\xC2", "\xE0", "\xF0", "\xFF"};
  for (int next = 0x80; next <= 0xBF; ++next) {
    afterLead.emplace_back(1, static_cast<char>(next));
  }
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (const std::string& after : afterLead) {
      const std::string start = static_cast<char>(lead) + after;
      std::u16string units;
      if (Utf16FromWtf8(start, &units)) {
        continue;  // a whole character
      }
      std::string rest;
      Utf16ForScreen(start, &rest);
      EXPECT_EQ(rest == start, Completable(start)) << testing::PrintToString(start);
    }
  }
}

}  // namespace
