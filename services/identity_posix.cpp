#include "services/identity.h"

namespace kts {

// Natively there is no NetBIOS: no adapter address, as on such a machine.
std::string GetMacAddress() { return {}; }

}  // namespace kts
