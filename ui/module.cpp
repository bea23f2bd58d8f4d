/*
 * Holds the process-wide module handles: SetInstance passes the instance to the base module and
 * registers LoadMarkupResource as the skin resources' markup reader, and the resource instance
 * falls back to the module instance until one is set.
 */
#include "ui/module.h"

#include <cstring>
#include <vector>

#include "base/module.h"
#include "base/resources.h"
#include "base/win_handles.h"
#include "ui/skin_resources.h"

namespace SkinUI {
namespace {

HINSTANCE g_resourceInstance = nullptr;

// Skin markup stored as a resource of its own (resource kind 3).
bool LoadMarkupResource(uint32_t id, std::u16string_view type, std::vector<uint8_t>& out) {
    const std::u16string typeName(type);
    return kts::ReadResourceBytes(GetResourceInstance(), id, kts::W(typeName), out);
}

}  // namespace

void SetInstance(HINSTANCE instance) {
    kts::SetModuleInstance(instance);
    SkinResources::SetResourceLoader(&LoadMarkupResource);
}

HINSTANCE GetInstance() { return kts::ModuleInstance(); }

void SetResourceInstance(HINSTANCE instance) { g_resourceInstance = instance; }

HINSTANCE GetResourceInstance() {
    return g_resourceInstance != nullptr ? g_resourceInstance : GetInstance();
}

std::u16string GetInstancePath() {
    // The buffer doubles whenever the name fills it, since a count equal to the buffer size means
    // the name was cut short.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(GetInstance(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return std::u16string();
        }
        if (n < path.size()) {
            break;
        }
        path.resize(path.size() * 2);
    }
    std::u16string folder = kts::U(path.data());
    const size_t slash = folder.find_last_of(u"\\/");
    // Keeps everything up to and including the last separator, so "C:\App\a.exe" gives "C:\App\";
    // with no separator the result is empty.
    folder.resize(slash == std::u16string::npos ? 0 : slash + 1);
    return folder;
}

bool LoadSkinArchiveResource(UINT id) {
    // An archive already in memory is kept, and the call still succeeds.
    if (SkinResources::ResourceZipName() == SkinResources::kMemoryZipName) {
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!kts::ReadResourceBytes(GetResourceInstance(), id, L"ZIPRES", bytes)) {
        return false;
    }
    return SkinResources::SetResourceZip(std::move(bytes));
}

}  // namespace SkinUI
