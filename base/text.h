// Text helpers shared by the skin framework. Skin text is UTF-16 in both
// builds (char16_t), so that the same code runs on Windows, where wchar_t is
// 16 bits, and natively, where it is 32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kts {

// Decodes UTF-8; a malformed or truncated sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const uint8_t* bytes, size_t size);
std::u16string Utf8ToUtf16(std::string_view text);
// Decodes the one sequence at `p`, whose first byte is 0x80 or above, as
// Utf8ToUtf16 does: writes one or two units at `out` and returns past them,
// and moves `p` past the sequence (never past `end`). With `loneSurrogates`,
// a surrogate encoded on its own (ED A0..BF xx) gives that unit instead of
// U+FFFD.
char16_t* DecodeUtf8Sequence(const uint8_t*& p, const uint8_t* end, char16_t* out,
                             bool loneSurrogates = false);
// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Letter case folded for ASCII only, as the framework compares names.
char16_t AsciiLower(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWith(std::u16string_view text, std::u16string_view prefix);

// Like _wtol: optional leading white space and sign, then decimal digits up
// to the first other character; 0 when there are none. Saturates at the
// limits of a signed 32-bit value instead of overflowing.
int32_t ParseDecimal(std::u16string_view text);
// Like wcstol(text, &end, 10): the value and how many characters it used.
int32_t ParseDecimalPrefix(std::u16string_view text, size_t* used);
// Reads hexadecimal digits (no prefix) up to the first other character.
uint32_t ParseHex(std::u16string_view text);

}  // namespace kts
