// What the page does about where it goes: addresses outside the operator's
// sites are reported, the game-entry addresses move the page into the game
// window. Needs no Windows.
#pragma once

#include <cstddef>
#include <string_view>

namespace kts {

// Longer addresses are never taken for the operator's: the pattern matcher
// recurses once per character, and a page thread's stack holds a few
// thousand levels (browsers keep addresses below 2083 characters).
inline constexpr size_t kMaxMatchedAddress = 2048;

// True when the whole address matches one of the operator's three patterns,
// "http://.*." + domain + "/.*" for the main, content and game domains in
// that order, the domain's own dots matching any character, letters in any
// case. The patterns are compiled once per process.
bool IsOperatorUrl(std::u16string_view address);

// True when the address contains either game-entry address (letters in the
// same case): the main host's "/playgame" or the game-entry host's
// "/redirect/quick.html", each with "http://" before it.
bool IsGameEntryUrl(std::u16string_view address);

}  // namespace kts
