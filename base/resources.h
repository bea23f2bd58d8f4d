// Reading a module's resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace kts {

// Copies a resource of a module; false when it is missing or empty.
bool ReadResourceBytes(HMODULE module, UINT id, const wchar_t* type, std::vector<uint8_t>& out);

}  // namespace kts
