#include "browser/navigation_policy.h"

#include <array>
#include <regex>
#include <string>

#include "kts_hosts.h"

namespace kts {
namespace {

// Texts are copied unit by unit, so that the patterns see the same
// characters whatever the width of wchar_t.
template <typename Char, typename Text>
std::basic_string<Char> Copy(const Text& text) {
    return std::basic_string<Char>(std::begin(text), std::end(text));
}

std::u16string Utf16(const char* text) { return Copy<char16_t>(std::string_view(text)); }

std::wregex OperatorPattern(const char* domain) {
    return std::wregex(L"http://.*." + Copy<wchar_t>(std::string_view(domain)) + L"/.*",
                       std::regex_constants::icase);
}

}  // namespace

bool IsOperatorUrl(std::u16string_view address) {
    static const std::array<std::wregex, 3> patterns = {
        OperatorPattern(kMainDomain), OperatorPattern(kCdnDomain), OperatorPattern(kGameDomain)};
    if (address.size() > kMaxMatchedAddress) {
        return false;
    }
    const std::wstring wide = Copy<wchar_t>(address);
    for (const std::wregex& pattern : patterns) {
        if (std::regex_match(wide, pattern)) {
            return true;
        }
    }
    return false;
}

bool IsGameEntryUrl(std::u16string_view address) {
    static const std::u16string playGame = u"http://" + Utf16(kMainHost) + u"/playgame";
    static const std::u16string quickStart =
        u"http://" + Utf16(kGameEntryHost) + u"/redirect/quick.html";
    return address.find(playGame) != std::u16string_view::npos ||
           address.find(quickStart) != std::u16string_view::npos;
}

}  // namespace kts
