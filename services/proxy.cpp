#include "services/proxy.h"

#include <curl/curl.h>

#include <memory>

namespace kts {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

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

// Calls `visit` with each non-empty entry of `list` between separators.
template <typename Visit>
void ForEachEntry(std::string_view list, std::string_view separators, Visit visit) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (end > start) {
            visit(list.substr(start, end - start));
        }
        start = end + 1;
    }
}

// "*" stands for any run of characters; letters match in any case. Linear
// backtracking: the last "*" takes one more character on each mismatch.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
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

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decimal digits as a port; a number past any port's is -1.
long ParsePort(std::string_view digits) {
    long port = 0;
    for (const char digit : digits) {
        port = port * 10 + (digit - '0');
        if (port > 65535) {
            return -1;
        }
    }
    return port;
}

bool IsLoopback(std::string_view host) {
    return EqualsNoCase(host, "localhost") || host == "[::1]" ||
           (host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == host.npos);
}

// One bypass entry: [scheme://]pattern[:port].
bool MatchesEntry(std::string_view entry, const UrlParts& address) {
    const size_t separator = entry.find("://");
    if (separator != std::string_view::npos) {
        if (!EqualsNoCase(entry.substr(0, separator), address.scheme)) {
            return false;
        }
        entry.remove_prefix(separator + 3);
    }
    const size_t bracket = entry.rfind(']');
    const size_t colon = entry.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket) &&
        AllDigits(entry.substr(colon + 1))) {
        if (ParsePort(entry.substr(colon + 1)) != address.port) {
            return false;
        }
        entry = entry.substr(0, colon);
    }
    return !entry.empty() && WildcardMatch(entry, address.host);
}

// A proxy entry ("host", "host:port", "scheme://host:port/") as libcurl
// takes it, always with a scheme and a port; empty when it names no proxy
// that libcurl can use.
std::string ProxyAddress(std::string_view value, std::string_view kind) {
    std::string scheme(kind);
    const size_t separator = value.find("://");
    if (separator != std::string_view::npos) {
        scheme = LowerText(value.substr(0, separator));
        value.remove_prefix(separator + 3);
    }
    const char* defaultPort = nullptr;
    if (scheme == "http") {
        defaultPort = "80";
    } else if (scheme == "https") {
        defaultPort = "443";
    } else if (scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
               scheme == "socks5h") {
        defaultPort = "1080";
    } else {
        return {};
    }
    value = value.substr(0, value.find('/'));
    // An IPv6 address stands in brackets; the port follows the host.
    const bool bracketed = !value.empty() && value.front() == '[';
    const size_t closing = value.find(']');
    if (bracketed && closing == std::string_view::npos) {
        return {};
    }
    const size_t hostEnd = bracketed ? closing + 1 : value.find(':');
    const std::string_view host = value.substr(0, hostEnd);
    std::string_view port;
    if (hostEnd != std::string_view::npos && hostEnd < value.size()) {
        if (value[hostEnd] != ':') {
            return {};
        }
        port = value.substr(hostEnd + 1);
        if (!AllDigits(port) || port.size() > 5) {
            return {};
        }
    }
    const char* allowed = bracketed ? "[]0123456789abcdefABCDEF:."
                                    : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789-._";
    if (host.empty() || host.find_first_not_of(allowed) != std::string_view::npos) {
        return {};
    }
    return scheme + "://" + std::string(host) + ":" +
           std::string(port.empty() ? defaultPort : port);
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
    parts.scheme = LowerText(UrlPart(parsed.get(), CURLUPART_SCHEME, 0));
    parts.host = UrlPart(parsed.get(), CURLUPART_HOST, 0);
    const std::string port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (parts.scheme.empty() || (!port.empty() && !AllDigits(port))) {
        return std::nullopt;
    }
    parts.port = port.empty() ? 0 : ParsePort(port);
    return parts;
}

std::string ProxyFromList(std::string_view list, std::string_view scheme) {
    std::string_view forScheme, forAll, socks;
    ForEachEntry(list, "; \t\r\n", [&](std::string_view entry) {
        const size_t equals = entry.find('=');
        const size_t separator = entry.find("://");
        if (equals == std::string_view::npos ||
            (separator != std::string_view::npos && separator < equals)) {
            if (forAll.empty()) {
                forAll = entry;
            }
            return;
        }
        const std::string_view key = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        if (value.empty()) {
            return;
        }
        if (EqualsNoCase(key, scheme) && forScheme.empty()) {
            forScheme = value;
        } else if (EqualsNoCase(key, "socks") && socks.empty()) {
            socks = value;
        }
    });
    if (!forScheme.empty()) {
        return ProxyAddress(forScheme, "http");
    }
    if (!forAll.empty()) {
        return ProxyAddress(forAll, "http");
    }
    if (!socks.empty()) {
        return ProxyAddress(socks, "socks4");
    }
    return {};
}

bool BypassesProxy(std::string_view bypassList, const UrlParts& address) {
    bool loopback = IsLoopback(address.host);
    bool named = false;
    ForEachEntry(bypassList, ";, \t\r\n", [&](std::string_view entry) {
        if (EqualsNoCase(entry, "<local>")) {
            named = named || (!address.host.empty() && address.host.front() != '[' &&
                              address.host.find('.') == std::string::npos);
        } else if (EqualsNoCase(entry, "<-loopback>")) {
            loopback = false;
        } else {
            named = named || MatchesEntry(entry, address);
        }
    });
    return named || loopback;
}

std::string ChooseProxy(const ProxySettings& settings, const AutoProxyAnswer& automatic,
                        const std::string& url) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        return {};
    }
    switch (automatic.kind) {
        case AutoProxyAnswer::Kind::Direct:
            return {};
        case AutoProxyAnswer::Kind::Proxy:
            return ProxyFromList(automatic.proxy, parts->scheme);
        case AutoProxyAnswer::Kind::Failed:
            break;
    }
    if (settings.proxy.empty() || BypassesProxy(settings.bypass, *parts)) {
        return {};
    }
    return ProxyFromList(settings.proxy, parts->scheme);
}

}  // namespace kts
