/*
 * Builds the start page and payment page addresses from the host names the program is built with.
 */
#include "app/operator_urls.h"

#include <cstdio>

#include "kts_hosts.h"

namespace kts {

std::string StartPageUrl(int32_t channel) {
    // Formatted into the launcher's 256-byte buffer.
    char url[256] = {};
    // A channel of -1 gives channel=-1. snprintf cuts an address longer than 255 bytes short
    // rather than writing past the buffer.
    std::snprintf(url, sizeof(url), "http://%s/wd/kts.html?channel=%d&newest=1", kMainHost,
                  static_cast<int>(channel));
    return url;
}

std::u16string PaymentPageUrl() {
    std::u16string url = u"http://";
    for (const char* c = kPaymentHost; *c != '\0'; ++c) {
        url += static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    return url + u"/payment.html";
}

}  // namespace kts
