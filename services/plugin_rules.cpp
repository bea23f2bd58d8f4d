/*
 * Builds the registry, regsvr32 and shell-verb values for the plug-in installation as pure string
 * work on UTF-16 text. Each function stands alone. The file-local Quoted builds both regsvr32
 * strings.
 */
#include "services/plugin_rules.h"

namespace kts {
namespace {

struct RootName {
    std::u16string_view name;
    RegistryRoot root;
};

// In the order in which the names are tried.
constexpr RootName kRootNames[] = {
    {u"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    {u"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
    {u"HKEY_USERS", RegistryRoot::Users},
};

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Refuses an empty path, and one holding a quote or a zero unit, since either would break the
// quoting. The result must stay under kRegistrationBufferUnits so that its terminating zero fits.
// With the 16-unit prefix "regsvr32.exe /s ", a 241-unit path gives 259 units and passes; a
// 242-unit path gives 260 and is refused.
std::optional<std::u16string> Quoted(std::u16string prefix, std::u16string_view path) {
    if (path.empty() || path.find(u'"') != std::u16string_view::npos ||
        path.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    prefix += u'"';
    prefix += path;
    prefix += u'"';
    if (prefix.size() >= kRegistrationBufferUnits) {
        return std::nullopt;
    }
    return prefix;
}

}  // namespace

std::optional<RegistryPath> ParseRegistryPath(std::u16string_view path) {
    // Root names compare case-sensitively. "HKEY_USERS\S-1" gives Users and "S-1". "HKEY_USERS"
    // alone, or followed by anything but a backslash, is refused. A path that ends right after the
    // backslash yields an empty subKey.
    for (const RootName& candidate : kRootNames) {
        if (path.size() > candidate.name.size() &&
            path.substr(0, candidate.name.size()) == candidate.name &&
            path[candidate.name.size()] == u'\\') {
            return RegistryPath{candidate.root,
                                std::u16string(path.substr(candidate.name.size() + 1))};
        }
    }
    return std::nullopt;
}

std::optional<std::u16string> RegistrationCommandLine(std::u16string_view controlPath,
                                                      bool registerControl) {
    return Quoted(registerControl ? u"regsvr32.exe /s " : u"regsvr32.exe /s /u ", controlPath);
}

std::optional<std::u16string> RegistrationParameters(std::u16string_view controlPath,
                                                     bool registerControl) {
    return Quoted(registerControl ? u" /s " : u" /s /u ", controlPath);
}

const char16_t* ShellVerbFor(const ElevationFacts& facts) {
    const bool runas = facts.elevate && facts.versionKnown && facts.majorVersion >= 6 &&
                       facts.adminTestMade && !facts.isAdminMember;
    return runas ? u"runas" : u"open";
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace kts
