/*
 * Turns a folder entry's name and attribute bits into the clearing's plan for it, and tells a real
 * folder from a link or a missing path.
 */
#include "services/cache_entries.h"

#include "services/plugin_rules.h"

namespace kts {

CacheEntryPlan PlanCacheEntry(std::u16string_view name, uint32_t attributes) {
    CacheEntryPlan plan;
    if (name == u"." || name == u".." || EqualsIgnoringAsciiCase(name, u"desktop.ini")) {
        plan.keep = true;
        return plan;
    }
    const bool isLink = (attributes & kAttributeReparsePoint) != 0;
    // A link to a folder carries both bits, so it is removed as a folder but never entered.
    plan.removeAsFolder = (attributes & kAttributeDirectory) != 0;
    plan.clearReadOnly = !isLink;
    plan.enter = plan.removeAsFolder && !isLink;
    return plan;
}

bool IsRealFolder(uint32_t attributes) {
    return attributes != kInvalidAttributes && (attributes & kAttributeReparsePoint) == 0 &&
           (attributes & kAttributeDirectory) != 0;
}

}  // namespace kts
