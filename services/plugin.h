// Installation of the game plug-in control that kts.exe carries as resource
// "ZIPRES" 115: written once into the user's profile and registered with
// regsvr32.exe, elevated through the shell when the user is no administrator.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "services/plugin_rules.h"

namespace kts {

// The default value of this key names the file whose type library is
// registered; it marks the control as installed.
extern const wchar_t PluginTypeLibKey[];
extern const wchar_t PluginFileName[];

// Makes sure the control file, carried in the executable's resource of type
// "ZIPRES" and that id, exists and is registered. A file that is there
// already is never replaced. False when it cannot be written or registered.
bool InstallPluginControl(UINT resourceId);

// Writes the bytes with one WriteFile; returns the number of bytes written.
using PluginFileWriter = DWORD (*)(HANDLE file, const std::vector<unsigned char>& bytes);

// What InstallPluginControl works with, spelled out.
struct PluginInstallation {
    std::wstring typeLibKey;
    // The folder below which "\vexel\ark" is made.
    std::wstring profileFolder;
    HMODULE module = nullptr;
    int resourceId = 0;
    PluginFileWriter writeFile = nullptr;
    std::function<bool(const std::wstring& controlPath)> registerControl;
};
bool InstallPluginControl(const PluginInstallation& installation);

// Reads a string value of a key given by its full path, such as
// "HKEY_CLASSES_ROOT\TypeLib\...". `error` gets the registry's error code,
// or -1 for a path without a known root.
bool ReadRegistryString(const wchar_t* keyPath, const wchar_t* valueName, std::wstring& value,
                        LONG* error = nullptr);
bool SplitRegistryPath(const wchar_t* keyPath, HKEY* root, std::wstring* subKey);

// Starts the system's regsvr32.exe, by its full path, on the control without
// waiting: directly for an administrator, through the shell otherwise.
bool RegisterControl(const wchar_t* controlPath, bool registerControl);
// Starts a program through the shell, with "runas" when `elevate` asks for
// it and the user is not an administrator on Vista or later.
bool ShellExecuteElevated(const wchar_t* program, const wchar_t* parameters, bool elevate);
// The same with the facts already known: the verb follows from them.
bool ShellExecuteForFacts(const ElevationFacts& facts, const wchar_t* program,
                          const wchar_t* parameters);
// Whether the calling thread's token is in the built-in Administrators group;
// returns whether that could be found out.
bool IsUserAdmin(bool& isMember);

// A copy of a resource's bytes; false when it is missing or empty.
bool LoadResourceBytes(HMODULE module, int id, const wchar_t* type,
                       std::vector<unsigned char>& bytes);

// The profile folder followed by "\vexel\ark", made level by level.
std::wstring GetPluginFolder();
std::wstring MakePluginFolder(const std::wstring& profileFolder);
bool IsWindowsXP();

}  // namespace kts
