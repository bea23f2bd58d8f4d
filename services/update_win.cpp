#include "services/update_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <io.h>

#include "base/known_folders.h"
#include "base/text.h"
#include "base/win_handles.h"
#include "services/file_io.h"
#include "services/handover_log.h"
#include "services/signature_win.h"
#include "services/update.h"

namespace kts {
namespace {

// Folders of 256 characters or more are not used.
constexpr size_t kMaxFolderChars = 255;

bool EnsureFolder(const std::wstring& folder) {
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The hand-over log in the data folder.
constexpr wchar_t kHandOverLogName[] = L"handed-over.txt";

// The system's handle of an open file, for a reader that takes one.
HANDLE OsHandle(std::FILE* file) {
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle == -1 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

// Whether the held package, judged whole, may go to the installer now.
HandOver MayHandOver(std::FILE* held, const AcceptedPackage& accepted, const UpdateClient& client,
                     const UpdateMemory& memory) {
    return JudgeHandOver(PeFileVersion(held), client.version,
                         HandOverLog::Load(client.handOverLog).Count(accepted.md5),
                         memory.handedOver.Has(accepted.md5));
}

// Writes the debugger line and starts the installer with its parameters,
// without waiting for it.
void StartInstaller(const std::wstring& installer) {
    OutputDebugStringW(L"start install of updated file");
    wchar_t module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring executable(module, length < MAX_PATH ? length : 0);
    const size_t slash = executable.rfind(L'\\');
    if (slash != std::wstring::npos && slash != 0) {
        executable.erase(0, slash + 1);
    }
    const std::u16string parameters =
        InstallerParameters(std::u16string(executable.begin(), executable.end()));
    ShellExecuteW(nullptr, L"open", installer.c_str(),
                  reinterpret_cast<const wchar_t*>(parameters.c_str()), L"", SW_SHOW);
}

}  // namespace

std::wstring MakeDataFolder(const std::wstring& appData, const std::wstring& subFolder) {
    if (appData.empty()) {
        return {};
    }
    const std::wstring data = appData + L"\\zorvonet\\";
    const std::wstring folder = subFolder.empty() ? data : data + subFolder + L"\\";
    if (folder.size() > kMaxFolderChars || !EnsureFolder(data) ||
        (folder != data && !EnsureFolder(folder))) {
        return {};
    }
    return folder;
}

std::wstring GetAppDataFolder(const std::wstring& subFolder) {
    return MakeDataFolder(KnownFolder(CSIDL_APPDATA), subFolder);
}

std::wstring MakeUpdateFolder(const std::wstring& dataFolder) {
    if (dataFolder.empty()) {
        return {};
    }
    const std::wstring folder = dataFolder + L"update\\";
    if (folder.size() > kMaxFolderChars || !EnsureFolder(folder)) {
        return {};
    }
    return folder;
}

std::optional<FileVersion> ModuleFileVersion(HMODULE module) {
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return VersionFromVersionInfo(static_cast<const uint8_t*>(bytes),
                                  SizeofResource(module, resource));
}

UpdateClient ThisUpdateClient(int keysResourceId) {
    UpdateClient client;
    client.version = ModuleFileVersion(nullptr);
    client.keys = ReadPublisherKeys(GetModuleHandleW(nullptr), keysResourceId);
    const std::wstring data = GetAppDataFolder(L"");
    if (!data.empty()) {
        client.handOverLog = Utf8FromWide(data + kHandOverLogName);
    }
    return client;
}

JudgedUpdate JudgeUpdate(const char* url, const char* md5, const UpdateClient& client,
                         UpdateMemory& memory) {
    const std::wstring folder = MakeUpdateFolder(GetAppDataFolder(L""));
    JudgedUpdate judged;
    judged.package = UpdatePackage(url, md5, Utf8FromWide(folder));
    if (CheckPackage(judged.package, memory, &judged.accepted) != UpdateStep::Install) {
        return judged;
    }
    const std::string& path = judged.package.LocalPath();
    {
        const ScopedFile held = OpenFileDenyingWrites(path);
        if (!held || !StreamIsAcceptedPackage(held.get(), judged.accepted)) {
            return judged;
        }
        // A package that may not run stays: the servers page goes on
        // announcing it, and it would only be fetched again.
        if (MayHandOver(held.get(), judged.accepted, client, memory) != HandOver::Run) {
            return judged;
        }
        if (SignedByPublisher(client.keys, WideFromUtf8(path), OsHandle(held.get()))) {
            judged.install = true;
            return judged;
        }
    }
    // Refused as a package with a wrong checksum is: deleted, announced to nobody.
    RefusePackage(judged.package, memory);
    return judged;
}

bool InstallUpdate(const JudgedUpdate& judged, const UpdateClient& client, UpdateMemory& memory) {
    const std::string& path = judged.package.LocalPath();
    const std::wstring installer = WideFromUtf8(path);
    {
        // Held until the installer has started: what was checked is what runs.
        const ScopedFile held = OpenFileDenyingWrites(path);
        if (!held || !StreamIsAcceptedPackage(held.get(), judged.accepted) ||
            MayHandOver(held.get(), judged.accepted, client, memory) != HandOver::Run) {
            return false;
        }
        if (SignedByPublisher(client.keys, installer, OsHandle(held.get()))) {
            HandOverLog log = HandOverLog::Load(client.handOverLog);
            log.Add(judged.accepted.md5);
            if (client.handOverLog.empty() || !log.Save(client.handOverLog)) {
                return false;
            }
            memory.handedOver.Add(judged.accepted.md5);
            StartInstaller(installer);
            return true;
        }
    }
    RefusePackage(judged.package, memory);  // not signed with the publisher's key
    return false;
}

void AnnounceUpdate(const JudgedUpdate& judged, const UpdateClient& client, UpdateMemory& memory,
                    HWND owner) {
    // A record that came again while another check of the same package
    // waited for its notice finds it handed over already.
    if (!judged.install || memory.handedOver.Has(judged.accepted.md5)) {
        return;
    }
    MessageBoxW(owner, L"检测到微端更新，即将开始更新。。。", L"Zorvo-提示", MB_OK);
    InstallUpdate(judged, client, memory);
}

void RunUpdateCheck(const char* url, const char* md5, const UpdateClient& client,
                    UpdateMemory& memory, HWND owner) {
    AnnounceUpdate(JudgeUpdate(url, md5, client, memory), client, memory, owner);
}

}  // namespace kts
