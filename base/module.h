// The module instance of the running program, kept once for every layer.
#pragma once

#include <windows.h>

namespace kts {

void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();

}  // namespace kts
