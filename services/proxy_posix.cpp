#include "services/proxy.h"

namespace kts {

// Natively the proxy comes from the environment (http_proxy, https_proxy,
// no_proxy), which libcurl reads for each transfer itself.
std::optional<std::string> SystemProxyForUrl(const std::string&, std::chrono::milliseconds) {
    return std::nullopt;
}

}  // namespace kts
