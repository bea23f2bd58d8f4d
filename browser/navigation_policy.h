// What the page does about where it goes: addresses outside the operator's
// sites are reported, the game-entry addresses move the page into the game
// window. Needs no Windows.
#pragma once

#include <cstddef>
#include <string_view>

namespace kts {

// Longer addresses are never taken for the operator's (browsers keep
// addresses below 2083 characters).
inline constexpr size_t kMaxMatchedAddress = 2048;

// True when the whole address matches one of the operator's three patterns,
// "http://.*." + domain + "/.*" for the main, content and game domains in
// that order, the domain's own dots matching any character, letters in any
// ASCII case, and no line terminator anywhere after "http://".
bool IsOperatorUrl(std::u16string_view address);

// The same answer for one domain and an address of any length, as
// std::regex_match with the ECMAScript expression "http://.*." + domain +
// "/.*" and icase in the C locale gives it: a "." of the domain matches any
// character but a line terminator (\n, \r, U+2028, U+2029), every other
// character of the domain matches itself, case folded for A-Z only. Equal to
// that expression for domains made of letters, digits and ".-_:".
// Time: the address's length times the domain's.
bool MatchesOperatorPattern(std::u16string_view address, std::string_view domain);

// True when the address contains either game-entry address (letters in the
// same case): the main host's "/playgame" or the game-entry host's
// "/redirect/quick.html", each with "http://" before it.
bool IsGameEntryUrl(std::u16string_view address);

}  // namespace kts
