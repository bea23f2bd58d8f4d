#include "browser/navigation_policy.h"

#include <string>

#include "base/text.h"
#include "kts_hosts.h"

namespace kts {
namespace {

std::u16string Utf16(const char* text) {
    const std::string_view view(text);
    return std::u16string(view.begin(), view.end());
}

// The characters that an ECMAScript expression takes for themselves outside
// brackets, and ".", which matches any character but a line terminator.
constexpr bool IsPlainDomain(std::string_view domain) {
    for (const char c : domain) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
        if (!plain) return false;
    }
    return true;
}
static_assert(IsPlainDomain(kMainDomain) && IsPlainDomain(kCdnDomain) && IsPlainDomain(kGameDomain),
              "an operator domain may hold only letters, digits and \".-_:\"");

bool IsLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// The domain and its "/" at `at`, the domain's dots matching anything.
bool DomainAt(std::u16string_view text, size_t at, std::string_view domain) {
    for (size_t i = 0; i < domain.size(); ++i) {
        const char16_t want = AsciiLower(static_cast<unsigned char>(domain[i]));
        if (want != u'.' && AsciiLower(text[at + i]) != want) return false;
    }
    return text[at + domain.size()] == u'/';
}

}  // namespace

bool MatchesOperatorPattern(std::u16string_view address, std::string_view domain) {
    constexpr std::u16string_view kScheme = u"http://";
    if (address.size() < kScheme.size() ||
        !EqualsNoCase(address.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    // Every character after the scheme is matched by a "." of the expression,
    // by a letter, digit or ".-_:" of the domain or by its "/": none of them
    // matches a line terminator.
    const std::u16string_view rest = address.substr(kScheme.size());
    for (const char16_t c : rest) {
        if (IsLineTerminator(c)) return false;
    }
    // ".*." takes at least one character before the domain.
    for (size_t at = 1; at + domain.size() < rest.size(); ++at) {
        if (DomainAt(rest, at, domain)) return true;
    }
    return false;
}

bool IsOperatorUrl(std::u16string_view address) {
    if (address.size() > kMaxMatchedAddress) {
        return false;
    }
    return MatchesOperatorPattern(address, kMainDomain) ||
           MatchesOperatorPattern(address, kCdnDomain) ||
           MatchesOperatorPattern(address, kGameDomain);
}

bool IsGameEntryUrl(std::u16string_view address) {
    static const std::u16string playGame = u"http://" + Utf16(kMainHost) + u"/playgame";
    static const std::u16string quickStart =
        u"http://" + Utf16(kGameEntryHost) + u"/redirect/quick.html";
    return address.find(playGame) != std::u16string_view::npos ||
           address.find(quickStart) != std::u16string_view::npos;
}

}  // namespace kts
