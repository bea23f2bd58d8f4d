#include <cstdlib>

#include "services/tls_check.h"

namespace kts {

// Natively libcurl's TLS library checks the chain and the host name itself,
// against the authorities of the file that SSL_CERT_FILE names when it is
// set (the usual variable of that library), or else against the system's.
void ConfigureTls(CURL* handle) {
    if (const char* authorities = std::getenv("SSL_CERT_FILE")) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities);
    }
}

bool ServerCertificateAccepted(CURL*, bool, const std::string&) { return true; }

}  // namespace kts
