/*
 * Copies a module's resource into the caller's vector, which stays empty on every failure.
 */
#include "base/resources.h"

namespace kts {

bool ReadResourceBytes(HMODULE module, UINT id, const wchar_t* type, std::vector<uint8_t>& out) {
    out.clear();
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (info == nullptr) {
        return false;
    }
    HGLOBAL loaded = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    // LockResource is asked only when LoadResource gave a handle; a zero-sized resource counts as
    // missing too.
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) {
        return false;
    }
    out.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return true;
}

}  // namespace kts
