/*
 * Tests the text helpers: UTF-8 and UTF-16 conversion that replaces malformed input, decimal and
 * hex parsing that saturates, and ASCII-only case folding and prefix checks. Each test walks a
 * table of cases and traces the case name or input, so a failure shows which row broke. Decoded
 * text is compared through Hex, so a difference in invisible or replacement characters shows up as
 * numbers.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace SkinUI {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Writes each UTF-16 code unit as its decimal value followed by a space, so strings that differ
// only in surrogates or U+FFFD give readable failure output.
std::string Hex(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += std::to_string(static_cast<unsigned>(c)) + " ";
    return out;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
};

// Each broken part becomes U+FFFD. An overlong, surrogate or out-of-range sequence gives one
// replacement per byte, so the encoded surrogate gives three. A truncated sequence gives a single
// replacement. The byte that cuts a sequence short is decoded on its own, as "cut by a lead"
// shows.
TEST(Utf8ToUtf16, DecodesValidTextAndReplacesEachBrokenPart) {
    const DecodeCase cases[] = {
        {"empty", "", u""},
        {"ascii", "Window", u"Window"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", u"\u4E2D"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"below surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong two-byte lead", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"byte FF",
         "a\xFF"
         "b",
         u"a\uFFFD"
         "b"},
        {"lone continuation", "\x80", u"\uFFFD"},
        {"truncated two", "a\xC3", u"a\uFFFD"},
        {"truncated three", "\xE4\xB8", u"\uFFFD"},
        {"truncated four", "\xF0\x9F\x98", u"\uFFFD"},
        {"cut by ascii", "\xE4\xB8<", u"\uFFFD<"},
        {"cut by a lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(kts::Utf8ToUtf16(c.bytes)), Hex(c.expected));
    }
}

struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string expected;
};

// An unpaired high or low surrogate, and each half of a reversed pair, becomes EF BF BD (U+FFFD),
// while the characters around it are kept.
TEST(Utf16ToUtf8, EncodesAndReplacesUnpairedSurrogates) {
    const EncodeCase cases[] = {
        {"ascii", u"main.xml", "main.xml"},
        {"bmp", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high", std::u16string{0xD800, u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"high at end", std::u16string{u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
        {"lone low", std::u16string{0xDC00}, "\xEF\xBF\xBD"},
        {"reversed pair", std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kts::Utf16ToUtf8(c.text), c.expected);
    }
}

TEST(Utf16ToUtf8, RoundTripsAtEveryLengthBoundary) {
    // These code points lie on each side of the 1-, 2-, 3- and 4-byte UTF-8 boundaries and of the
    // surrogate range, plus U+FFFD, U+FFFF and the largest code point.
    const char32_t points[] = {0x1,    0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                               0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    for (char32_t cp : points) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        std::u16string text;
        if (cp < 0x10000) {
            text.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+10000, cp - 0x10000 is 0, which gives D800 DC00. For U+10FFFF it is 0xFFFFF,
            // whose upper 10 bits 0x3FF give DBFF and whose lower 10 bits give DFFF.
            text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        EXPECT_EQ(Hex(kts::Utf8ToUtf16(kts::Utf16ToUtf8(text))), Hex(text));
    }
}

struct DecimalCase {
    const char16_t* text;
    int32_t value;
    size_t used;
};

// Leading whitespace (space, tab, CR, LF, VT, FF) and one sign are skipped, then digits are read
// up to the first non-digit. An out-of-range value clamps to INT32_MAX or INT32_MIN, yet used
// still counts every character read. With no digit, both the value and used are 0, even after
// whitespace or a sign. The fullwidth digit U+FF11 is not a digit.
TEST(ParseDecimal, BehavesLikeWtolAndSaturates) {
    const DecimalCase cases[] = {
        {u"", 0, 0},
        {u"abc", 0, 0},
        {u"x1", 0, 0},
        {u"0", 0, 1},
        {u"42", 42, 2},
        {u" -12x", -12, 4},
        {u"+7", 7, 2},
        {u"\t\r\n\v\f 15", 15, 8},
        {u"00012", 12, 5},
        {u"12 34", 12, 2},
        {u"400,300", 400, 3},
        {u"-", 0, 0},
        {u"+", 0, 0},
        {u"   ", 0, 0},
        {u"+-3", 0, 0},
        {u"- 3", 0, 0},
        {u"+0", 0, 2},
        {u"2147483647", kMax, 10},
        {u"2147483648", kMax, 10},
        {u"-2147483648", kMin, 11},
        {u"-2147483649", kMin, 11},
        {u"99999999999999999999999", kMax, 23},
        {u"-99999999999999999999999", kMin, 24},
        {u"\uFF11", 0, 0},
    };
    for (const DecimalCase& c : cases) {
        SCOPED_TRACE(kts::Utf16ToUtf8(c.text));
        EXPECT_EQ(kts::ParseDecimal(c.text), c.value);
        // used starts at 99, so a call that never sets it fails the check instead of passing by
        // chance on 0.
        size_t used = 99;
        EXPECT_EQ(kts::ParseDecimalPrefix(c.text, &used), c.value);
        EXPECT_EQ(used, c.used);
    }
}

struct HexCase {
    const char16_t* text;
    uint32_t value;
};

// Hex digits of either case are read up to the first other character. A space, '#' or "0x" is not
// skipped, so "0x10" stops at 'x' with 0. A value wider than 32 bits saturates at 0xFFFFFFFF, but
// leading zeros do not count toward overflow.
TEST(ParseHex, ReadsDigitsUpToTheFirstOther) {
    const HexCase cases[] = {
        {u"", 0},
        {u"g", 0},
        {u"FF", 0xFF},
        {u"ff00FF00", 0xFF00FF00},
        {u"FFFFFFFF", 0xFFFFFFFF},
        {u"0000000000000001", 1},
        {u"100000000", 0xFFFFFFFF},
        {u"123456789ABCDEF", 0xFFFFFFFF},
        {u"1g2", 1},
        {u"0x10", 0},
        {u" 1", 0},
        {u"#FF", 0},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(kts::Utf16ToUtf8(c.text));
        EXPECT_EQ(kts::ParseHex(c.text), c.value);
    }
}

struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    bool equal;
};

// Only A-Z and a-z fold. '[' and '{', and '@' and '`', lie 32 apart like the two cases of a letter
// but stay different, as do É and é. Each pair is checked in both orders.
TEST(EqualsNoCase, FoldsAsciiLettersOnly) {
    const CompareCase cases[] = {
        {u"Window", u"WINDOW", true},
        {u"verticallayout", u"VerticalLayout", true},
        {u"", u"", true},
        {u"AZ", u"az", true},
        {u"abc", u"abd", false},
        {u"ab", u"abc", false},
        {u"[", u"{", false},
        {u"@", u"`", false},
        {u"\u00C9", u"\u00E9", false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(kts::Utf16ToUtf8(c.a) + " / " + kts::Utf16ToUtf8(c.b));
        EXPECT_EQ(kts::EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(kts::EqualsNoCase(c.b, c.a), c.equal);
    }
}

// Case matters, a prefix longer than the text fails, and an empty prefix matches any text.
TEST(StartsWith, ComparesExactly) {
    const CompareCase cases[] = {
        {u"main.xml", u"main", true},
        {u"main", u"main.xml", false},
        {u"Main.xml", u"main", false},
        {u"x", u"", true},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(kts::Utf16ToUtf8(c.a) + " / " + kts::Utf16ToUtf8(c.b));
        EXPECT_EQ(kts::StartsWith(c.a, c.b), c.equal);
    }
}

}  // namespace
}  // namespace SkinUI
