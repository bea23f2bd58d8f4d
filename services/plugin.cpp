/*
 * Puts a control file held in the program's resources into a folder under the user's profile and
 * registers it through regsvr32, going through the shell to elevate when the user is no
 * administrator. InstallPluginControl reads the path already registered under the type library
 * key, writes the file only when it is absent, and registers unless the existing file is the one
 * registered. PluginInstallation lets the resource, writer and registration step be replaced; the
 * other helpers read registry text, test administrator membership and start elevated processes.
 */
#include "services/plugin.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "base/known_folders.h"
#include "base/resources.h"
#include "base/win_handles.h"
#include "services/plugin_rules.h"

namespace kts {
namespace {

// Pairs AllocateAndInitializeSid with FreeSid.
struct SidTraits {
    static PSID Invalid() { return nullptr; }
    static bool IsValid(PSID sid) { return sid != nullptr; }
    static void Close(PSID sid) { FreeSid(sid); }
};
using ScopedSid = kts::ScopedResource<PSID, SidTraits>;

// Returns the bytes written, 0 on a failed write; the caller compares it with the full size.
DWORD WriteWholeFile(HANDLE file, const std::vector<unsigned char>& bytes) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return 0;
    }
    return written;
}

bool GetVersionInfo(OSVERSIONINFOW& info) {
    // Zeroing first means a failed query leaves every version field 0, which ShellExecuteElevated
    // passes on as the major version.
    info = OSVERSIONINFOW{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(&info) != FALSE;
#pragma GCC diagnostic pop
}

// On Windows XP the profile is the parent of the application data folder.
std::wstring ProfileFolder() {
    if (!IsWindowsXP()) {
        return KnownFolder(CSIDL_PROFILE);
    }
    std::wstring appData = KnownFolder(CSIDL_APPDATA);
    if (appData.empty()) {
        return appData;
    }
    PathRemoveFileSpecW(appData.data());
    return appData.c_str();
}

// Writes the control from the resources. A short write leaves no file
// behind: a truncated control would otherwise be registered unchanged by
// every later start, and never replaced.
bool WriteControlFile(const std::wstring& controlPath, const PluginInstallation& installation) {
    std::vector<unsigned char> bytes;
    if (!LoadResourceBytes(installation.module, installation.resourceId, L"ZIPRES", bytes)) {
        return false;
    }
    kts::ScopedHandle file(
        CreateFileW(controlPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        return false;
    }
    const PluginFileWriter write =
        installation.writeFile != nullptr ? installation.writeFile : &WriteWholeFile;
    const bool complete = write(file.Get(), bytes) == bytes.size();
    // The handle was opened without sharing, so it must be closed before the file can be deleted.
    file.Reset();
    if (!complete) {
        DeleteFileW(controlPath.c_str());
    }
    return complete;
}

}  // namespace

const wchar_t PluginTypeLibKey[] =
    L"HKEY_CLASSES_ROOT\\TypeLib\\{6A2F0C94-31D7-4E85-A0B2-7C19E4D5F360}\\1.0\\0\\win32";
const wchar_t PluginFileName[] = L"vexelgame.ocx";

bool InstallPluginControl(UINT resourceId) {
    PluginInstallation installation;
    installation.typeLibKey = PluginTypeLibKey;
    installation.profileFolder = ProfileFolder();
    installation.resourceId = resourceId;
    installation.registerControl = [](const std::wstring& controlPath) {
        return RegisterControl(controlPath.c_str(), true);
    };
    return InstallPluginControl(installation);
}

bool InstallPluginControl(const PluginInstallation& installation) {
    std::wstring registered;
    // The result is not checked: on failure the text is cleared, so it matches no path and
    // registration follows.
    ReadRegistryString(installation.typeLibKey.c_str(), L"", registered);
    if (installation.profileFolder.empty()) {
        return false;
    }
    const std::wstring controlPath =
        MakePluginFolder(installation.profileFolder) + L"\\" + PluginFileName;
    const bool exists = PathFileExistsW(controlPath.c_str()) != FALSE;
    // Compared without regard to case; an existing file registered elsewhere is registered again
    // without being rewritten.
    if (exists && lstrcmpiW(registered.c_str(), controlPath.c_str()) == 0) {
        return true;
    }
    if (!exists && !WriteControlFile(controlPath, installation)) {
        return false;
    }
    // With the step set by the other overload, true means regsvr32 was started, not that it
    // finished.
    return installation.registerControl(controlPath);
}

bool SplitRegistryPath(const wchar_t* keyPath, HKEY* root, std::wstring* subKey) {
    if (keyPath == nullptr) {
        return false;
    }
    // ParseRegistryPath works on UTF-16 text; its root picks the predefined key and the rest
    // becomes the subkey.
    const std::optional<RegistryPath> parsed = ParseRegistryPath(kts::U(keyPath));
    if (!parsed) {
        return false;
    }
    switch (parsed->root) {
        case RegistryRoot::ClassesRoot:
            *root = HKEY_CLASSES_ROOT;
            break;
        case RegistryRoot::CurrentUser:
            *root = HKEY_CURRENT_USER;
            break;
        case RegistryRoot::LocalMachine:
            *root = HKEY_LOCAL_MACHINE;
            break;
        case RegistryRoot::Users:
            *root = HKEY_USERS;
            break;
    }
    *subKey = W(parsed->subKey);
    return true;
}

bool ReadRegistryString(const wchar_t* keyPath, const wchar_t* valueName, std::wstring& value,
                        LONG* error) {
    value.clear();
    LONG ignored = 0;
    // Callers that pass no error pointer have the codes written to a local instead.
    LONG& code = error != nullptr ? *error : ignored;
    code = 0;
    HKEY root = nullptr;
    std::wstring subKey;
    if (!SplitRegistryPath(keyPath, &root, &subKey)) {
        // -1 marks a path that could not be split, apart from any Windows error code.
        code = -1;
        return false;
    }
    HKEY raw = nullptr;
    code = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &raw);
    if (code != ERROR_SUCCESS) {
        return false;
    }
    kts::ScopedRegKey key(raw);
    // Two zero bytes stay at the end, so the text always ends in a zero.
    wchar_t buffer[512] = {};
    DWORD type = 0;
    // 1022 of the 1024 bytes, so the last character stays zero even when a value fills the space;
    // a longer value fails with ERROR_MORE_DATA.
    DWORD size = sizeof(buffer) - 2;
    code = RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                            &size);
    if (code != ERROR_SUCCESS) {
        return false;
    }
    // A value that is no text names no file.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        code = ERROR_INVALID_DATA;
        return false;
    }
    value = buffer;
    return true;
}

bool RegisterControl(const wchar_t* controlPath, bool registerControl) {
    // By its full path: a program of that name in the application's or the
    // current folder must never run, least of all elevated.
    const std::wstring regsvr32 = SystemFilePath(L"regsvr32.exe");
    if (controlPath == nullptr || regsvr32.empty()) {
        return false;
    }
    bool isMember = false;
    // A failed membership test counts as no membership and takes the elevated path.
    if (IsUserAdmin(isMember) && isMember) {
        std::optional<std::u16string> commandLine =
            RegistrationCommandLine(kts::U(controlPath), registerControl);
        if (!commandLine) {
            return false;
        }
        std::wstring line = W(*commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line, hence the modifiable copy; the child is
        // not waited for and both handles are closed at once.
        if (!CreateProcessW(regsvr32.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            return false;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    const std::optional<std::u16string> parameters =
        RegistrationParameters(kts::U(controlPath), registerControl);
    if (!parameters) {
        return false;
    }
    // Otherwise the shell starts regsvr32 with only the parameters, asking to elevate.
    return ShellExecuteElevated(regsvr32.c_str(), W(*parameters), true);
}

bool ShellExecuteElevated(const wchar_t* program, const wchar_t* parameters, bool elevate) {
    ElevationFacts facts;
    facts.elevate = elevate;
    if (elevate) {
        OSVERSIONINFOW version;
        // Version and membership are gathered only when elevating; ShellVerbFor receives them in
        // the facts.
        facts.versionKnown = GetVersionInfo(version);
        facts.majorVersion = version.dwMajorVersion;
        facts.adminTestMade = IsUserAdmin(facts.isAdminMember);
    }
    return ShellExecuteForFacts(facts, program, parameters);
}

bool ShellExecuteForFacts(const ElevationFacts& facts, const wchar_t* program,
                          const wchar_t* parameters) {
    const std::wstring verb = kts::W(ShellVerbFor(facts));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Asks for the process handle so that a call that started no process reports false; the handle
    // is closed without waiting.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb.c_str();
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
        return false;
    }
    CloseHandle(info.hProcess);
    return true;
}

bool IsUserAdmin(bool& isMember) {
    isMember = false;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID raw = nullptr;
    // The SID of the built-in Administrators group, from its two subauthorities.
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &raw)) {
        return false;
    }
    ScopedSid sid(raw);
    BOOL member = FALSE;
    // A null token tests the calling thread's own token; true means the test was made, and
    // isMember holds its outcome.
    if (!CheckTokenMembership(nullptr, sid.Get(), &member)) {
        return false;
    }
    isMember = member != FALSE;
    return true;
}

bool LoadResourceBytes(HMODULE module, int id, const wchar_t* type,
                       std::vector<unsigned char>& bytes) {
    bytes.clear();
    // Resource IDs are 16-bit numbers, so anything outside 1 to 65535 is refused before any
    // lookup.
    return id > 0 && id < 65536 && ReadResourceBytes(module, static_cast<UINT>(id), type, bytes);
}

std::wstring MakePluginFolder(const std::wstring& profileFolder) {
    std::wstring folder = profileFolder;
    for (const wchar_t* level : {L"\\vexel", L"\\ark"}) {
        folder += level;
        // Each level is made if missing; a failed creation is not reported here, and the later
        // file creation fails instead.
        if (!PathFileExistsW(folder.c_str())) {
            CreateDirectoryW(folder.c_str(), nullptr);
        }
    }
    return folder;
}

std::wstring GetPluginFolder() {
    const std::wstring profile = ProfileFolder();
    return profile.empty() ? std::wstring() : MakePluginFolder(profile);
}

bool IsWindowsXP() {
    OSVERSIONINFOW version;
    // Windows XP is version 5.1; a failed query counts as another version.
    return GetVersionInfo(version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 1;
}

}  // namespace kts
