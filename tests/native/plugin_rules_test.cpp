// Registry key paths, the regsvr32 command lines and the shell verb of the
// plug-in installation.
#include <gtest/gtest.h>

#include <string>

#include "services/plugin_rules.h"

namespace {

using kts::RegistryRoot;

TEST(PluginRules, RegistryPaths) {
    struct Case {
        std::u16string path;
        bool accepted;
        RegistryRoot root;
        std::u16string subKey;
    };
    const Case cases[] = {
        {u"HKEY_CLASSES_ROOT\\TypeLib\\{6A2F0C94-31D7-4E85-A0B2-7C19E4D5F360}\\1.0\\0\\win32", true,
         RegistryRoot::ClassesRoot,
         u"TypeLib\\{6A2F0C94-31D7-4E85-A0B2-7C19E4D5F360}\\1.0\\0\\win32"},
        {u"HKEY_CURRENT_USER\\Software\\x", true, RegistryRoot::CurrentUser, u"Software\\x"},
        {u"HKEY_LOCAL_MACHINE\\Software", true, RegistryRoot::LocalMachine, u"Software"},
        {u"HKEY_USERS\\.DEFAULT", true, RegistryRoot::Users, u".DEFAULT"},
        {u"HKEY_CLASSES_ROOT\\", true, RegistryRoot::ClassesRoot, u""},
        // A root name further in does not count: the path must begin with it.
        {u"HKEY_CURRENT_USER\\Software\\HKEY_CLASSES_ROOT\\x", true, RegistryRoot::CurrentUser,
         u"Software\\HKEY_CLASSES_ROOT\\x"},
        {u"Software\\HKEY_CLASSES_ROOT\\x", false, {}, u""},
        {u"xHKEY_CLASSES_ROOT\\x", false, {}, u""},
        // The root name must be followed by a backslash.
        {u"HKEY_CLASSES_ROOT", false, {}, u""},
        {u"HKEY_CLASSES_ROOTX\\a", false, {}, u""},
        {u"HKEY_USERSX", false, {}, u""},
        {u"HKEY_CLASSES_ROOT/TypeLib", false, {}, u""},
        {u"hkey_classes_root\\TypeLib", false, {}, u""},
        {u"HKEY_CLASSES", false, {}, u""},
        {u"", false, {}, u""},
        {std::u16string(u"HKEY_USERS\0\\x", 13), false, {}, u""},
    };
    for (const Case& c : cases) {
        const auto parsed = kts::ParseRegistryPath(c.path);
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.path.size();
        if (parsed) {
            EXPECT_EQ(parsed->root, c.root);
            EXPECT_EQ(parsed->subKey, c.subKey);
        }
    }
}

TEST(PluginRules, RegistrationCommandLines) {
    const std::u16string path = u"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx";
    EXPECT_EQ(kts::RegistrationCommandLine(path, true),
              u"regsvr32.exe /s \"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx\"");
    EXPECT_EQ(kts::RegistrationCommandLine(path, false),
              u"regsvr32.exe /s /u \"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx\"");
    EXPECT_EQ(kts::RegistrationParameters(path, true),
              u" /s \"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx\"");
    EXPECT_EQ(kts::RegistrationParameters(path, false),
              u" /s /u \"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx\"");
}

TEST(PluginRules, RegistrationRefusesWhatDoesNotFitOrQuote) {
    // "regsvr32.exe /s /u " is 19 units, plus two quotes: a path of 238 units
    // fills 259 units and the zero; one more would be cut short.
    const std::u16string fits(238, u'a');
    const std::u16string tooLong(239, u'a');
    ASSERT_TRUE(kts::RegistrationCommandLine(fits, false));
    EXPECT_EQ(kts::RegistrationCommandLine(fits, false)->size(), 259u);
    EXPECT_FALSE(kts::RegistrationCommandLine(tooLong, false));
    EXPECT_TRUE(kts::RegistrationCommandLine(tooLong, true));
    EXPECT_FALSE(kts::RegistrationParameters(std::u16string(300, u'a'), true));
    for (const std::u16string& bad :
         {std::u16string(), std::u16string(u"a\" /u \"b"), std::u16string(u"a\0b", 3)}) {
        EXPECT_FALSE(kts::RegistrationCommandLine(bad, true));
        EXPECT_FALSE(kts::RegistrationParameters(bad, true));
    }
}

TEST(PluginRules, ShellVerb) {
    struct Case {
        kts::ElevationFacts facts;
        std::u16string verb;
    };
    // elevate, version known, major version, admin test made, administrator
    const Case cases[] = {
        {{true, true, 6, true, false}, u"runas"}, {{true, true, 10, true, false}, u"runas"},
        {{true, true, 6, true, true}, u"open"},   {{true, true, 5, true, false}, u"open"},
        {{true, false, 6, true, false}, u"open"}, {{true, true, 6, false, false}, u"open"},
        {{false, true, 6, true, false}, u"open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::ShellVerbFor(c.facts), c.verb)
            << c.facts.elevate << c.facts.versionKnown << c.facts.majorVersion
            << c.facts.adminTestMade << c.facts.isAdminMember;
    }
}

TEST(PluginRules, EqualsIgnoringAsciiCase) {
    EXPECT_TRUE(kts::EqualsIgnoringAsciiCase(u"desktop.ini", u"DESKTOP.INI"));
    EXPECT_TRUE(kts::EqualsIgnoringAsciiCase(u"DeskTop.Ini", u"desktop.ini"));
    EXPECT_FALSE(kts::EqualsIgnoringAsciiCase(u"desktop.ini ", u"desktop.ini"));
    EXPECT_FALSE(kts::EqualsIgnoringAsciiCase(u"desktop_ini", u"desktop.ini"));
    // Only ASCII letters fold: the dotless and dotted capital I do not.
    EXPECT_FALSE(kts::EqualsIgnoringAsciiCase(u"desktop.\u0130ni", u"desktop.ini"));
    EXPECT_FALSE(kts::EqualsIgnoringAsciiCase(u"desktop.[ni", u"desktop.{ni"));
}

}  // namespace
