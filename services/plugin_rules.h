// The plug-in installation's decisions that need no Windows: which registry
// root a key path names, the regsvr32 command lines, and the shell verb.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kts {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

struct RegistryPath {
    RegistryRoot root = RegistryRoot::ClassesRoot;
    std::u16string subKey;
};

// "HKEY_CLASSES_ROOT\sub\key" and the like. The root name must open the path
// and be followed by a backslash; anything else is refused.
std::optional<RegistryPath> ParseRegistryPath(std::u16string_view path);

// The registration command lines fit a 260-unit buffer with its zero; a
// longer control path is refused rather than cut short.
inline constexpr size_t kRegistrationBufferUnits = 260;
// "regsvr32.exe /s \"path\"" (with " /u" before the path to unregister).
std::optional<std::u16string> RegistrationCommandLine(std::u16string_view controlPath,
                                                      bool registerControl);
// " /s \"path\"" (or " /s /u \"path\""), the parameters for the shell.
std::optional<std::u16string> RegistrationParameters(std::u16string_view controlPath,
                                                     bool registerControl);

struct ElevationFacts {
    bool elevate = false;
    bool versionKnown = false;
    unsigned long majorVersion = 0;
    bool adminTestMade = false;
    bool isAdminMember = false;
};

// "runas" when elevation is asked for on Windows Vista or later and the user
// is known not to be an administrator; "open" otherwise.
const char16_t* ShellVerbFor(const ElevationFacts& facts);

// ASCII letters compared without regard to case; other units exactly.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace kts
