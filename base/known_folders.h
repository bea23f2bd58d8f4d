// The user's and the system's known folders.
#pragma once

#include <string>

namespace kts {

// A shell folder by its CSIDL value (CSIDL_APPDATA, CSIDL_PROFILE, ...);
// empty when the system reports none.
std::wstring KnownFolder(int csidl);

}  // namespace kts
