// Compares the operator-address matcher with std::wregex on hostile
// addresses. The first byte picks the domain; each further byte below 0x80
// is that character, and each other byte one of the characters where the
// expression is subtle: line terminators, letters that fold to ASCII in some
// locales, a lone surrogate, NUL.
#include <array>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "browser/navigation_policy.h"
#include "kts_hosts.h"

namespace {

constexpr std::array<const char*, 6> kDomains = {
    kts::kMainDomain, kts::kCdnDomain, kts::kGameDomain, "ki.x", "a.a", ""};
constexpr char16_t kSubtle[] = {u'\n',     u'\r',     u'\u2028', u'\u2029', u'\u0085', u'\u212A',
                                u'\u0130', u'\u017F', u'\xD83D', u'\0',     u'\u00B7', u'\u00FC'};

std::wregex Expression(const char* domain) {
    const std::string text(domain);
    return std::wregex(L"http://.*." + std::wstring(text.begin(), text.end()) + L"/.*",
                       std::regex::icase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::array<std::wregex, kDomains.size()> expressions = {
        Expression(kDomains[0]), Expression(kDomains[1]), Expression(kDomains[2]),
        Expression(kDomains[3]), Expression(kDomains[4]), Expression(kDomains[5])};
    // Addresses up to one past the limit: longer ones add nothing but the
    // expression's recursion depth.
    if (size == 0 || size > kts::kMaxMatchedAddress + 2) return 0;
    const size_t pick = data[0] % kDomains.size();
    std::u16string address;
    for (size_t i = 1; i < size; ++i) {
        address += data[i] < 0x80 ? char16_t{data[i]} : kSubtle[data[i] % std::size(kSubtle)];
    }
    const std::wstring wide(address.begin(), address.end());
    if (kts::MatchesOperatorPattern(address, kDomains[pick]) !=
        std::regex_match(wide, expressions[pick])) {
        __builtin_trap();
    }
    const bool anyOfThree = std::regex_match(wide, expressions[0]) ||
                            std::regex_match(wide, expressions[1]) ||
                            std::regex_match(wide, expressions[2]);
    if (kts::IsOperatorUrl(address) != (anyOfThree && address.size() <= kts::kMaxMatchedAddress)) {
        __builtin_trap();
    }
    return 0;
}
