// The addresses of the operator's pages that the windows open.
#pragma once

#include <cstdint>
#include <string>

namespace kts {

// The start page with the launcher's channel in its query.
std::string StartPageUrl(int32_t channel);
// The payment page, opened outside the client.
std::u16string PaymentPageUrl();

}  // namespace kts
