#include "services/proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace kts {
namespace {

constexpr size_t kNone = std::string_view::npos;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The next non-empty entry of `list` between `separators`, taken off its
// front; empty once the list is used up.
std::string_view NextEntry(std::string_view& list, const char* separators) {
    // Consecutive separators give empty pieces, which are skipped: "a;;b" yields "a" and then "b".
    // When no separator is left, the rest is one entry and the list ends empty.
    while (!list.empty()) {
        const size_t end = std::min(list.find_first_of(separators), list.size());
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!entry.empty()) {
            return entry;
        }
    }
    return {};
}

// Takes "scheme://" off the front of `text`: the scheme, or empty.
std::string_view TakeScheme(std::string_view& text) {
    const size_t separator = text.find("://");
    if (separator == kNone) {
        return {};
    }
    const std::string_view scheme = text.substr(0, separator);
    text.remove_prefix(separator + 3);
    return scheme;
}

// Where the port of "host[:port]" begins, after the colon that follows the
// host (an IPv6 address stands in brackets); kNone without a port.
size_t PortColon(std::string_view text) {
    // Starting the search at the closing bracket skips the colons inside an IPv6 address. In
    // "[::1]:8080" it starts at index 4 and finds index 5.
    return text.find(':', !text.empty() && text.front() == '[' ? text.find(']') : 0);
}

// Decimal digits as a port; -1 for anything else and for a number past any
// port's.
long ParsePort(std::string_view digits) {
    long port = digits.empty() ? -1 : 0;
    for (const char digit : digits) {
        // A bad unit is tested only after it is multiplied in, but the value is then dropped.
        // Checking 65535 at each step keeps the product small. "65535" gives 65535; "65536" and
        // "8a" give -1.
        port = port * 10 + (digit - '0');
        if (digit < '0' || digit > '9' || port > 65535) {
            return -1;
        }
    }
    return port;
}

// "*" stands for any run of characters; letters match in any case. Linear
// backtracking: the last "*" takes one more character on each mismatch.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t star = kNone, resume = 0;
    // Take "a*c" against "abbc". "a" matches. "*" records star 1 and resume 1. "c" fails against
    // each "b", so the star takes them both. Then "c" matches and the whole pattern is used.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != kNone) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// One bypass entry: [scheme://]pattern[:port].
bool MatchesEntry(std::string_view entry, const UrlParts& address) {
    const std::string_view scheme = TakeScheme(entry);
    // A scheme in the entry must equal the address's scheme, case aside. An entry without a scheme
    // passes any scheme.
    if (!scheme.empty() && !EqualsNoCase(scheme, address.scheme)) {
        return false;
    }
    const size_t colon = PortColon(entry);
    // A port that does not parse gives -1, which no address port equals, so such an entry never
    // matches. An entry such as ":80" leaves an empty pattern, which matches nothing.
    if (colon != kNone && ParsePort(entry.substr(colon + 1)) != address.port) {
        return false;
    }
    const std::string_view pattern = entry.substr(0, colon);
    return !pattern.empty() && WildcardMatch(pattern, address.host);
}

// A proxy entry ("host", "host:port", "scheme://host:port/") as libcurl
// takes it, always with a scheme and a port; empty when it names no proxy
// that libcurl can use.
std::string ProxyAddress(std::string_view value, const char* kind) {
    struct Scheme {
        const char* name;
        const char* port;
    };
    static constexpr Scheme kSchemes[] = {{"http", "80"},     {"https", "443"},
                                          {"socks4", "1080"}, {"socks4a", "1080"},
                                          {"socks5", "1080"}, {"socks5h", "1080"}};
    std::string_view scheme = TakeScheme(value);
    if (scheme.empty()) {
        scheme = kind;
    }
    const Scheme* known = nullptr;
    for (const Scheme& candidate : kSchemes) {
        if (EqualsNoCase(scheme, candidate.name)) {
            known = &candidate;
        }
    }
    value = value.substr(0, value.find('/'));
    const size_t colon = PortColon(value);
    const std::string_view host = value.substr(0, colon);
    const std::string_view port =
        colon == kNone ? known ? known->port : "" : value.substr(colon + 1);
    const bool bracketed = !host.empty() && host.front() == '[';
    // Refused: a scheme missing from the table, an empty host, a missing or bad port (including an
    // empty one after a colon), an unclosed bracket, and any character outside the set for a name
    // or for a bracketed address.
    if (known == nullptr || host.empty() || ParsePort(port) < 0 ||
        (bracketed && host.back() != ']') ||
        host.find_first_not_of(bracketed ? "[]0123456789abcdefABCDEF:."
                                         : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789-._") != kNone) {
        return {};
    }
    return std::string(known->name) + "://" + std::string(host) + ":" + std::string(port);
}

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of a parsed address; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

std::optional<UrlParts> SplitUrl(const std::string& url) {
    const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    // Read as a transfer reads its address, so that the host matched here is
    // the one the transfer connects to.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = UrlPart(parsed.get(), CURLUPART_SCHEME, 0);
    for (char& c : parts.scheme) {
        c = Lower(c);
    }
    parts.host = UrlPart(parsed.get(), CURLUPART_HOST, 0);
    // CURLU_DEFAULT_PORT supplies the scheme's default port when the address names none. An empty
    // answer becomes 0, and a bad one becomes -1, which is refused below.
    const std::string port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.port = port.empty() ? 0 : ParsePort(port);
    if (parts.scheme.empty() || parts.port < 0) {
        return std::nullopt;
    }
    return parts;
}

std::string ProxyFromList(std::string_view list, std::string_view scheme) {
    std::string_view forScheme, forAll, socks;
    for (std::string_view entry; !(entry = NextEntry(list, "; \t\r\n")).empty();) {
        const size_t equals = entry.find('=');
        // An entry without "=", or whose "=" comes after "://" (as in a URL with a query), is a
        // proxy for every scheme. Only the first such entry counts.
        if (equals == kNone || equals > entry.find("://")) {
            forAll = forAll.empty() ? entry : forAll;
            continue;
        }
        const std::string_view key = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        if (value.empty()) {
            continue;
        }
        if (forScheme.empty() && EqualsNoCase(key, scheme)) {
            forScheme = value;
        } else if (socks.empty() && EqualsNoCase(key, "socks")) {
            socks = value;
        }
    }
    if (!forScheme.empty()) {
        return ProxyAddress(forScheme, "http");
    }
    if (!forAll.empty()) {
        return ProxyAddress(forAll, "http");
    }
    return socks.empty() ? std::string() : ProxyAddress(socks, "socks4");
}

bool BypassesProxy(std::string_view bypassList, const UrlParts& address) {
    const std::string_view host = address.host;
    // Loopback means "localhost", "[::1]", or "127." followed only by digits and dots, so
    // "127.example" does not count.
    bool loopback = EqualsNoCase(host, "localhost") || host == "[::1]" ||
                    (host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == kNone);
    bool named = false;
    for (std::string_view entry; !(entry = NextEntry(bypassList, ";, \t\r\n")).empty();) {
        if (EqualsNoCase(entry, "<local>")) {
            named = named || (!host.empty() && host.front() != '[' && host.find('.') == kNone);
        } else if (EqualsNoCase(entry, "<-loopback>")) {
            loopback = false;
        } else {
            named = named || MatchesEntry(entry, address);
        }
    }
    return named || loopback;
}

std::string ChooseProxy(const ProxySettings& settings, const AutoProxyAnswer& automatic,
                        const std::string& url) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    // An address that libcurl cannot read, or one that is not http or https, goes direct.
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        return {};
    }
    switch (automatic.kind) {
        case AutoProxyAnswer::Kind::Direct:
            return {};
        case AutoProxyAnswer::Kind::Proxy:
            return ProxyFromList(automatic.proxy, parts->scheme);
        case AutoProxyAnswer::Kind::Failed:
            // Only a failed automatic look-up falls back to the fixed proxy. An automatic proxy
            // answer is used without the bypass list.
            break;
    }
    if (settings.proxy.empty() || BypassesProxy(settings.bypass, *parts)) {
        return {};
    }
    return ProxyFromList(settings.proxy, parts->scheme);
}

}  // namespace kts
