// What the cache clearing does with each entry, for every kind of entry.
// Wine cannot remove a Unix link to a folder and may make no file link, so
// the link rows are shown here rather than under Wine.
#include <gtest/gtest.h>

#include "services/cache_entries.h"

namespace {

using kts::kAttributeDirectory;
using kts::kAttributeReadOnly;
using kts::kAttributeReparsePoint;

TEST(CacheEntryPlan, EveryKindOfEntryIncludingLinksWineCannotShow) {
    struct Case {
        const char16_t* name;
        uint32_t attributes;
        bool keep, clearReadOnly, enter, removeAsFolder;
    };
    const Case cases[] = {
        {u".", kAttributeDirectory, true, false, false, false},
        {u"..", kAttributeDirectory, true, false, false, false},
        {u"desktop.ini", 0, true, false, false, false},
        {u"DeskTop.INI", kAttributeReadOnly, true, false, false, false},
        {u"desktop.ini.bak", 0, false, true, false, false},
        {u"page.htm", 0, false, true, false, false},
        {u"locked.htm", kAttributeReadOnly, false, true, false, false},
        {u"Content.IE5", kAttributeDirectory, false, true, true, true},
        {u"sealed", kAttributeDirectory | kAttributeReadOnly, false, true, true, true},
        // A link to a folder (junction or symbolic link): removed as a
        // folder, never entered, its target's read-only left alone.
        {u"folderlink", kAttributeDirectory | kAttributeReparsePoint, false, false, false, true},
        {u"folderlink-ro", kAttributeDirectory | kAttributeReparsePoint | kAttributeReadOnly, false,
         false, false, true},
        // A link to a file: deleted as a file, its target untouched.
        {u"filelink", kAttributeReparsePoint, false, false, false, false},
        {u"filelink-ro", kAttributeReparsePoint | kAttributeReadOnly, false, false, false, false},
    };
    for (const Case& c : cases) {
        const kts::CacheEntryPlan plan = kts::PlanCacheEntry(c.name, c.attributes);
        const std::string name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(plan.keep, c.keep) << name;
        EXPECT_EQ(plan.clearReadOnly, c.clearReadOnly) << name;
        EXPECT_EQ(plan.enter, c.enter) << name;
        EXPECT_EQ(plan.removeAsFolder, c.removeAsFolder) << name;
    }
}

TEST(CacheEntryPlan, OnlyARealFolderIsEmptiedWhereWineCannotShowAJunction) {
    struct Case {
        uint32_t attributes;
        bool real;
    };
    const Case cases[] = {
        {kAttributeDirectory, true},
        {kAttributeDirectory | kAttributeReadOnly, true},
        {kAttributeDirectory | kAttributeReparsePoint, false},
        {0, false},
        {kAttributeReparsePoint, false},
        {kts::kInvalidAttributes, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsRealFolder(c.attributes), c.real) << std::hex << c.attributes;
    }
}

}  // namespace
