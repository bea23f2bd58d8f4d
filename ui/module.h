// The process-wide module settings of the skin framework: which executable
// the resources, icons and skin folder come from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI {

void SetInstance(HINSTANCE instance);
HINSTANCE GetInstance();
// The module resources are taken from; the module instance unless set.
void SetResourceInstance(HINSTANCE instance);
HINSTANCE GetResourceInstance();
// The executable's folder, ending in "\".
std::u16string GetInstancePath();

// Copies the archive resource (type "ZIPRES") into memory and makes it the
// skin archive. The first archive set stays in use for the whole process.
// False when the resource is missing, unloadable or empty.
bool LoadSkinArchiveResource(UINT id);

}  // namespace SkinUI
