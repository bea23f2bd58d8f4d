/*
 * Converts between UTF-8 and UTF-16 and parses numbers from ASCII text. Utf8ToUtf16 copies ASCII
 * bytes straight across and hands each other lead byte to DecodeUtf8Sequence, which writes one or
 * two units and moves the input pointer on; malformed input turns into U+FFFD instead of failing.
 * Utf16ToUtf8 joins surrogate pairs through AppendUtf8 and replaces unpaired halves. The parsers
 * saturate at the 32-bit limits rather than wrapping.
 */
#include "base/text.h"

#include <limits>

namespace kts {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC0|3 and 0x80|0x29, that is C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Space plus 0x09 through 0x0D, the C locale's isspace set.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

char16_t* DecodeUtf8Sequence(const uint8_t*& p, const uint8_t* end, char16_t* out,
                             bool loneSurrogates) {
    // The allowed range of the first continuation byte excludes overlong
    // forms, surrogates and values above U+10FFFF; a sequence that breaks
    // off is replaced by one U+FFFD and decoding resumes at the byte that
    // broke it.
    const uint8_t lead = *p++;
    size_t need = 0;
    uint32_t cp = 0;
    // These bound only the first continuation byte; the loop resets them to 80..BF after it.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 could only start overlong forms and F5 and above would pass U+10FFFF, so those
    // leads reach the replacement branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0Fu;
        // E0 followed by 80..9F would encode below U+0800; ED followed by A0..BF encodes
        // surrogates, which are let through only when loneSurrogates is set.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED && !loneSurrogates) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        *out++ = kReplacement;
        return out;
    }
    // A byte outside the range is left unconsumed, so the next call starts at it.
    for (; need > 0 && p != end && *p >= low && *p <= high; --need) {
        cp = (cp << 6) | (*p++ & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    if (need > 0) {
        *out++ = kReplacement;
    } else if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        // U+1F600 becomes 0xF600 here, then 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

std::u16string Utf8ToUtf16(const uint8_t* bytes, size_t size) {
    // Never more characters than bytes: one byte gives at most one, four
    // give at most two.
    std::u16string out(size, u'\0');
    char16_t* const first = out.data();
    char16_t* n = first;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + size;
    while (p != end) {
        if (*p < 0x80) {
            *n++ = *p++;
        } else {
            n = DecodeUtf8Sequence(p, end, n);
        }
    }
    out.resize(static_cast<size_t>(n - first));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only a high half directly followed by a low half forms a pair; it becomes one 4-byte
        // sequence, and i skips the low half.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c - 0xD800) << 10) |
                                           static_cast<uint32_t>(text[i + 1] - 0xDC00));
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    // substr clips to the text's length, so a longer prefix compares unequal instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

int32_t ParseDecimalPrefix(std::u16string_view text, size_t* used) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const size_t digits = i;
    // Accumulation stops growing just past the 32-bit range, so the 64-bit
    // value never overflows however many digits follow.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 2;
    int64_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // kCap is 2147483649, so "-2147483648" still fits after negation, while "99999999999"
        // stops growing past the cap and clamps to INT32_MAX.
        if (value < kCap) value = value * 10 + (text[i] - u'0');
        ++i;
    }
    // With no digits, *used is 0 even though spaces or a sign were skipped.
    if (i == digits) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = i;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ParseDecimal(std::u16string_view text) { return ParseDecimalPrefix(text, nullptr); }

// Reads hex digits up to the first other character, with no sign, spaces or prefix skipped: "0x1F"
// stops after the 0 and gives 0, and empty text gives 0.
uint32_t ParseHex(std::u16string_view text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        uint32_t digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = static_cast<uint32_t>(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            digit = static_cast<uint32_t>(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            digit = static_cast<uint32_t>(c - u'A' + 10);
        } else {
            break;
        }
        // Saturates like wcstoul instead of wrapping.
        if (value <= std::numeric_limits<uint32_t>::max()) value = value * 16 + digit;
    }
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace kts
