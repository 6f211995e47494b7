// Windows names in the tool's 8-bit form, and back.
//
// A Windows name is a sequence of 16-bit code units that need not be valid UTF-16: a file name may
// hold a surrogate with no partner. The tool holds such a name as WTF-8, the UTF-8 encoding of its
// code points in which a lone surrogate is encoded as the three bytes any code point of its value
// would take. Every name Windows can store survives the round trip, and every byte of a character
// beyond ASCII is 128 or more, so blanks, controls and the double quote keep their one-byte codes.
// Pure code, free of system headers: the Windows back end converts with it, and the unit tests run
// it on any platform.
#pragma once

#include <string>

std::string Wtf8FromUtf16(const std::u16string& units);

// False, with `units` undefined, when the bytes are not WTF-8, which no Windows name gives. A
// surrogate pair written as two three-byte sequences, as joining two names can make, gives the
// pair itself.
bool Utf16FromWtf8(const std::string& bytes, std::u16string* units);

// Text in the tool's form, handed over in pieces cut anywhere, as UTF-16 for the screen. The bytes
// of a character that the cut left incomplete at the end go to `cut`, to lead the next piece, so
// that the character shows whole, once. Only a true start of a character waits there: a byte that
// no bytes after it could make part of a character, which no name gives, shows as U+FFFD at once,
// at the end of a piece as anywhere else.
std::u16string Utf16ForScreen(const std::string& bytes, std::string* cut);
