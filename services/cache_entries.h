// What the cache clearing does with each entry of a folder it empties,
// decided from the entry's name and attributes alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace kts {

// The attribute bits the decision reads, with the values of Win32's
// FILE_ATTRIBUTE_ constants.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

struct CacheEntryPlan {
    // ".", ".." and "desktop.ini" (any case) stay.
    bool keep = false;
    // Read-only is taken off the cache's own entries, never off a link: the
    // link's target lies outside the cache.
    bool clearReadOnly = false;
    // A real folder is emptied before it is removed; a link is never entered.
    bool enter = false;
    // Removed as a folder (a folder, or a link to one) or else as a file.
    bool removeAsFolder = false;
};

CacheEntryPlan PlanCacheEntry(std::u16string_view name, uint32_t attributes);

// A folder the clearing may empty: one that exists and is no link.
bool IsRealFolder(uint32_t attributes);

}  // namespace kts
