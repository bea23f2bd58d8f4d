// The proxy of each request, as the user's Internet Settings give it for the
// request's address: what the settings say is read by the platform
// (SystemProxyForUrl); how an address is matched against them is here and
// needs no Windows.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kts {

// The scheme (lower case), host and port (the scheme's default when the
// address names none) of an address, as libcurl reads it; nothing when
// libcurl cannot read it.
struct UrlParts {
    std::string scheme;
    std::string host;  // an IPv6 address in brackets
    long port = 0;
};
std::optional<UrlParts> SplitUrl(const std::string& url);

// The user's proxy settings, as Internet Options keeps them. Texts are UTF-8.
struct ProxySettings {
    bool autoDetect = false;
    std::string autoConfigUrl;
    // Empty when no fixed proxy is on: "host:port" for every scheme, or
    // entries "scheme=host:port" separated by ";" or blanks.
    std::string proxy;
    // Entries separated by ";", "," or blanks: host patterns with "*",
    // optionally with a scheme before and a port after, and "<local>" (any
    // host name without a dot). Loopback addresses are always passed by,
    // unless the list holds "<-loopback>".
    std::string bypass;
};

// What the automatic configuration (a script, or the one that auto-detection
// finds) answered for an address.
struct AutoProxyAnswer {
    enum class Kind { Failed, Direct, Proxy };
    Kind kind = Kind::Failed;
    std::string proxy;  // with Proxy: a list as in ProxySettings::proxy
};

// The proxy of a list that serves `scheme`, as libcurl takes it
// ("http://host:port", "socks4://host:port"); empty for none. An entry for
// the scheme comes first, then one for every scheme, then "socks=".
std::string ProxyFromList(std::string_view list, std::string_view scheme);

// True when the bypass list names the address.
bool BypassesProxy(std::string_view bypassList, const UrlParts& address);

// The proxy for `url`: the automatic configuration's answer when it gave
// one, or else the fixed proxy unless the bypass list names the address.
// Empty for a direct connection, and for every scheme but http and https.
std::string ChooseProxy(const ProxySettings& settings, const AutoProxyAnswer& automatic,
                        const std::string& url);

// The proxy that the user's settings give now for `url` (read anew at each
// call, so that a change holds from the next request on), as libcurl takes
// it: empty for a direct connection. Finding an automatic configuration
// takes at most about `budget`. Nothing where the platform leaves proxies
// to libcurl (its environment variables, natively).
std::optional<std::string> SystemProxyForUrl(const std::string& url,
                                             std::chrono::milliseconds budget);

}  // namespace kts
