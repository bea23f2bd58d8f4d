// Feeds hostile text to the reading of proxy settings: a proxy list, a
// bypass list and an address, one a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/proxy.h"

namespace {

// A proxy as libcurl takes it: a known scheme, "://", a host and a port.
bool IsProxyAddress(const std::string& proxy) {
    const size_t separator = proxy.find("://");
    if (separator == std::string::npos) return false;
    const std::string scheme = proxy.substr(0, separator);
    if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a" &&
        scheme != "socks5" && scheme != "socks5h") {
        return false;
    }
    const size_t colon = proxy.rfind(':');
    return colon > separator + 3 && colon + 1 < proxy.size() &&
           proxy.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
           proxy.find_first_of("/@?#", separator + 3) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t first = text.find('\n');
    const size_t second = first == text.npos ? text.npos : text.find('\n', first + 1);
    kts::ProxySettings settings;
    settings.proxy = std::string(text.substr(0, first));
    settings.bypass =
        first == text.npos ? "" : std::string(text.substr(first + 1, second - first - 1));
    const std::string url = second == text.npos ? "" : std::string(text.substr(second + 1));

    for (const char* scheme : {"http", "https"}) {
        const std::string proxy = kts::ProxyFromList(settings.proxy, scheme);
        if (!proxy.empty() && !IsProxyAddress(proxy)) __builtin_trap();
    }
    // The chosen proxy is the list's own for the address's scheme, or none.
    const std::string chosen = kts::ChooseProxy(settings, {}, url);
    const std::optional<kts::UrlParts> parts = kts::SplitUrl(url);
    if (!chosen.empty() && (!parts || chosen != kts::ProxyFromList(settings.proxy, parts->scheme) ||
                            kts::BypassesProxy(settings.bypass, *parts))) {
        __builtin_trap();
    }
    kts::AutoProxyAnswer automatic{kts::AutoProxyAnswer::Kind::Proxy, settings.bypass};
    const std::string answered = kts::ChooseProxy(settings, automatic, url);
    if (!answered.empty() && !IsProxyAddress(answered)) __builtin_trap();
    return 0;
}
