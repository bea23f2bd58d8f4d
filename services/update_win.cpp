#include "services/update_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <io.h>

#include "base/known_folders.h"
#include "base/text.h"
#include "base/win_handles.h"
#include "services/file_io.h"
#include "services/signature_win.h"
#include "services/update.h"

namespace kts {
namespace {

// Folders of 256 characters or more are not used.
constexpr size_t kMaxFolderChars = 255;

bool EnsureFolder(const std::wstring& folder) {
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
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

bool InstallUpdate(const std::string& localPath, const AcceptedPackage& accepted) {
    const std::wstring installer = WideFromUtf8(localPath);
    {
        // Held until the installer has started: what was checked is what runs.
        const ScopedFile held = OpenFileDenyingWrites(localPath);
        if (!held || !StreamIsAcceptedPackage(held.get(), accepted)) {
            return false;
        }
        // The signature is read through the held handle when there is one.
        const intptr_t handle = _get_osfhandle(_fileno(held.get()));
        if (SignedLikeThisProgram(installer,
                                  handle == -1 ? nullptr : reinterpret_cast<HANDLE>(handle))) {
            StartInstaller(installer);
            return true;
        }
    }
    RemoveFile(localPath);  // not signed by the program's own signer
    return false;
}

JudgedUpdate JudgeUpdate(const char* url, const char* md5) {
    const std::wstring folder = MakeUpdateFolder(GetAppDataFolder(L""));
    const UpdatePackage package(url, md5,
                                kts::Utf16ToUtf8(std::u16string(folder.begin(), folder.end())));
    JudgedUpdate judged;
    if (CheckPackage(package, &judged.accepted) != UpdateStep::Install) {
        return judged;
    }
    // Refused as a package with a wrong checksum is: deleted, announced to nobody.
    if (!SignedLikeThisProgram(WideFromUtf8(package.LocalPath()))) {
        RemoveFile(package.LocalPath());
        return judged;
    }
    judged.install = true;
    judged.localPath = package.LocalPath();
    return judged;
}

void AnnounceUpdate(const JudgedUpdate& judged, HWND owner) {
    if (!judged.install) {
        return;
    }
    MessageBoxW(owner, L"检测到微端更新，即将开始更新。。。", L"Zorvo-提示", MB_OK);
    InstallUpdate(judged.localPath, judged.accepted);
}

void RunUpdateCheck(const char* url, const char* md5, HWND owner) {
    AnnounceUpdate(JudgeUpdate(url, md5), owner);
}

}  // namespace kts
