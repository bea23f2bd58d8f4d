// The release as a player gets it, under Wine: version A's installer run
// silently installs the client, which shows its start page; the servers page
// announces version B's installer, A downloads it, shows the notice and runs
// it; the installer closes A, installs B over it and starts B. The quiet
// uninstall then removes what was installed and nothing else. An installer
// told another application id changes nothing; one that fails starts again
// the client it closed; an update handed over by a copy of the client in
// another folder leaves the installed one alone running. A player's run
// through the pages, in the player's language. Run by
// tests/windows/installer_journey.sh, which builds the installers (signed
// and not) and serves them with the local operator site:
//   KTS_SETUP_A, KTS_SETUP_B      the installers of versions A and B
//   KTS_VERSION_A, KTS_VERSION_B  their file versions, "1.2.3.0"
//   KTS_SETUP_REFUSED             installers that A must refuse, ';' between
//   KTS_SETUP_SIGNED              "1" when A's installer and files are signed
//   KTS_PLAYER_LANGUAGE           "English" or "Chinese": the language the
//                                 pages must speak in this run's locale
//   KTS_INSTALLER_SHOTS           a folder for pictures of the pages, or empty
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "ipc/messages.h"
#include "kts_hosts.h"
#include "services/signature_win.h"
#include "services/update.h"
#include "services/update_win.h"
#include "tests/windows/client_support.h"
#include "tests/windows/service_test_support.h"

namespace {

using kts::test::kClientWaitMs;
using kts::test::Process;

constexpr DWORD kRefused = 2;
const std::wstring kUpdateNotice = L"检测到微端更新，即将开始更新。。。";
const std::wstring kAppId(kts::kUpdateAppId,
                          kts::kUpdateAppId +
                              std::char_traits<char16_t>::length(kts::kUpdateAppId));
const std::wstring kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kAppId;

std::wstring Env(const wchar_t* name) {
    wchar_t value[4096] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n == 0 || n >= 4096 ? std::wstring() : std::wstring(value, n);
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, path);
    return n == 0 || n >= MAX_PATH ? L"" : std::wstring(path, n - 1);
}

std::string Utf8(const std::wstring& text) {
    return kts::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)) ? path : L"";
}

std::wstring SitePath(const std::wstring& name) {
    std::wstring folder = Env(L"KTS_SITE_FILES");
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    return folder + L"\\" + name;
}

// What the installer puts on the machine.
struct Installation {
    std::wstring folder = Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Zorvo-Kantis";
    std::wstring exe = folder + L"\\kts.exe";
    std::wstring uninstaller = folder + L"\\uninstall.exe";
    std::wstring menuLink = Folder(CSIDL_PROGRAMS) + L"\\Zorvo-Kantis.lnk";
    std::wstring desktopLink = Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Zorvo-Kantis.lnk";
};

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey.c_str(), 0, KEY_READ, &key) != 0) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::wstring RegString(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    return RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_SZ, nullptr,
                        value, &size) == ERROR_SUCCESS
               ? value
               : L"";
}

DWORD RegDword(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_DWORD, nullptr,
                        &value, &size) == ERROR_SUCCESS
               ? value
               : 0xFFFFFFFF;
}

// The names in a folder, or the subkeys of the Uninstall key: what must be
// as before once the client is uninstalled.
std::set<std::wstring> Names(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &data)) {
        names.insert(data.cFileName);
    }
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return names;
}

// Removes a folder and everything in it.
void RemoveFolder(const std::wstring& folder) {
    for (const std::wstring& name : Names(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (name == L"." || name == L".." || attributes == INVALID_FILE_ATTRIBUTES) continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveFolder(path);
        } else {
            DeleteFileW(path.c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

std::set<std::wstring> UninstallEntries() {
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                      0, KEY_READ, &key) != 0) {
        return names;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = 256;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

// A file's version from its VERSIONINFO, "1.2.3.4"; empty without one.
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return L"";
    }
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    *reinterpret_cast<std::wstring*>(param) =
        IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                             : std::wstring(name);
    return FALSE;
}

// The images of an icon group of a program (the first group when `group`
// is null), each as its bytes, in order; empty when it has none.
std::vector<std::string> IconImages(const std::wstring& file, const wchar_t* group = nullptr) {
    std::vector<std::string> images;
    const HMODULE module = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return images;
    const auto bytes = [&](const wchar_t* name, const wchar_t* type) {
        const HRSRC found = FindResourceW(module, name, type);
        const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
        const char* data =
            loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
    };
    std::wstring first;
    if (group == nullptr) {
        EnumResourceNamesW(module, RT_GROUP_ICON, &FirstName, reinterpret_cast<LONG_PTR>(&first));
        group = first.c_str();
    }
    // A group: three WORDs, then 14 bytes for each image with its id last.
    const std::string directory = bytes(group, RT_GROUP_ICON);
    const size_t count = directory.size() >= 6 ? static_cast<unsigned char>(directory[4]) : 0;
    for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= directory.size(); ++i) {
        WORD id = 0;
        std::memcpy(&id, directory.data() + 6 + 14 * i + 12, sizeof(id));
        images.push_back(bytes(MAKEINTRESOURCEW(id), RT_ICON));
    }
    FreeLibrary(module);
    return images;
}

// Where a shortcut leads.
std::wstring LinkTarget(const std::wstring& link) {
    IShellLinkW* shell = nullptr;
    std::wstring target;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell)))) {
        return target;
    }
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, 0))) {
            target = path;
        }
        file->Release();
    }
    shell->Release();
    return target;
}

std::wstring ImageOf(DWORD processId) {
    kts::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    return process && QueryFullProcessImageNameW(process.Get(), 0, path, &size)
               ? std::wstring(path, size)
               : L"";
}

// The processes whose image path, in lower case, `matches`.
std::vector<DWORD> ProcessesWhere(const std::function<bool(const std::wstring&)>& matches) {
    std::vector<DWORD> ids;
    kts::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (matches(Lower(ImageOf(entry.th32ProcessID)))) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

std::vector<DWORD> ProcessesOf(const std::wstring& image) {
    return ProcessesWhere([&](const std::wstring& path) { return path == Lower(image); });
}

// The processes whose image path holds `part` (any case).
std::vector<DWORD> ProcessesWith(const std::wstring& part) {
    return ProcessesWhere(
        [&](const std::wstring& path) { return path.find(Lower(part)) != std::wstring::npos; });
}

// The uninstaller runs from a copy of itself in the temporary folder and
// asks for that copy to be deleted at the next start of the system, which
// Wine keeps in its registry: the value is saved and given back, so that
// the prefix stays as it was.
const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

struct SavedValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

SavedValue SavePendingRenames() {
    SavedValue saved;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_ANY, &saved.type,
                     nullptr, &size) == ERROR_SUCCESS) {
        saved.data.resize(size);
        saved.present =
            RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_ANY,
                         &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
        saved.data.resize(size);
    }
    return saved;
}

void RestorePendingRenames(const SavedValue& saved) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != 0) return;
    if (saved.present) {
        RegSetValueExW(key, kPendingRenames, 0, saved.type, saved.data.data(),
                       static_cast<DWORD>(saved.data.size()));
    } else {
        RegDeleteValueW(key, kPendingRenames);
    }
    RegCloseKey(key);
}

// NSIS's own entries in the temporary folder: its plug-in folders and the
// uninstaller's copy.
std::set<std::wstring> InstallerTemps() {
    std::set<std::wstring> names;
    for (const std::wstring& name : Names(TempFolder())) {
        if (Lower(name).rfind(L"ns", 0) == 0 || Lower(name).rfind(L"~ns", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

// Removes the entries whose names start with `prefix` that were not there
// before: the uninstaller's copies ("~nsu"), as the next start of the
// system would, or all (""), after a test that failed.
void RemoveInstallerTemps(const std::set<std::wstring>& before, const std::wstring& prefix) {
    for (const std::wstring& name : InstallerTemps()) {
        if (before.count(name) == 0 && Lower(name).rfind(prefix, 0) == 0) {
            RemoveFolder(TempFolder() + L"\\" + name);
        }
    }
}

struct WindowSearch {
    DWORD processId;
    bool visible = false;
};

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    search->visible = search->visible || (owner == search->processId && IsWindowVisible(hwnd));
    return TRUE;
}

// Whether a process shows any window.
bool ShowsAWindow(DWORD processId) {
    WindowSearch search{processId};
    EnumWindows(&FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.visible;
}

// Runs an installer with its switches; its exit code (STILL_ACTIVE when it
// did not end in time). `shown` tells whether it showed a window meanwhile.
DWORD RunSetup(const std::wstring& setup, const std::wstring& switches, bool* shown = nullptr) {
    const Process process = kts::test::Start(L"\"" + setup + L"\" " + switches);
    bool seen = false;
    kts::test::PumpUntil(
        [&] {
            seen = seen || ShowsAWindow(process.id);
            return WaitForSingleObject(process.handle.Get(), 0) == WAIT_OBJECT_0;
        },
        kClientWaitMs);
    if (shown != nullptr) *shown = seen;
    return kts::test::WaitForExit(process, 0);
}

bool NothingInstalled(const Installation& at) {
    return !kts::test::Exists(at.folder) && !kts::test::Exists(at.menuLink) &&
           !kts::test::Exists(at.desktopLink) && !KeyExists();
}

// A left-over installation of an earlier run that failed goes first.
void RemoveInstallation(const Installation& at) {
    for (DWORD id : ProcessesOf(at.exe)) {
        kts::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
    for (const std::wstring& file : {at.exe, at.uninstaller, at.menuLink, at.desktopLink}) {
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(at.folder.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey.c_str());
}

// The client that runs from the installation, shown with its start page.
struct InstalledClient {
    Process launcher;
    Process child;
    HWND launcherWindow = nullptr;
    HWND gameWindow = nullptr;
    HWND page = nullptr;
};

// The client that runs from `exe`, shown with its start page.
bool WaitForClientOf(const std::wstring& exe, InstalledClient& client) {
    const bool shown = kts::test::PumpUntil(
        [&] {
            for (DWORD id : ProcessesOf(exe)) {
                client.launcherWindow = client.gameWindow = nullptr;
                for (HWND hwnd : kts::test::FindProcessWindows(id, L"Zorvo-Kantis")) {
                    RECT rect{};
                    GetWindowRect(hwnd, &rect);
                    (rect.right - rect.left == 1280 ? client.launcherWindow : client.gameWindow) =
                        hwnd;
                }
                client.page = client.launcherWindow != nullptr
                                  ? kts::test::FindOwnedPage(client.launcherWindow)
                                  : nullptr;
                if (client.gameWindow != nullptr && client.page != nullptr &&
                    IsWindowVisible(client.page) && IsWindowEnabled(client.page)) {
                    return true;
                }
            }
            return false;
        },
        kClientWaitMs);
    if (shown) {
        client.launcher = kts::test::ProcessOfWindow(client.launcherWindow);
        client.child = kts::test::ProcessOfWindow(client.page);
    }
    return shown && client.launcher.handle && client.child.handle;
}

bool WaitForInstalledClient(const Installation& at, InstalledClient& client) {
    return WaitForClientOf(at.exe, client);
}

// Steers the client's page to an address, as the page's own links do.
void Navigate(const InstalledClient& client, const std::string& address) {
    const std::vector<HWND> ipc =
        kts::test::FindProcessWindows(client.child.id, L"ChildWeb_IWebBrowser2_Class");
    ASSERT_FALSE(ipc.empty());
    COPYDATASTRUCT copy{};
    copy.dwData = reinterpret_cast<ULONG_PTR>(client.page);
    copy.lpData = const_cast<char*>(address.c_str());
    copy.cbData = static_cast<DWORD>(address.size() + 1);
    SendMessageW(ipc.front(), WM_COPYDATA, kts::IPC_COPYDATA_NAVIGATE,
                 reinterpret_cast<LPARAM>(&copy));
}

bool FullDragOn() {
    BOOL on = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0);
    return on != FALSE;
}

// The user's stored full-window dragging, "1" or "0"; empty when unset.
std::wstring DragRegistry() {
    wchar_t value[16] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"DragFullWindows", RRF_RT_REG_SZ,
                 nullptr, value, &size);
    return value;
}

bool NoticeShown(DWORD processId) {
    for (HWND box : kts::test::FindProcessWindows(processId, L"#32770")) {
        if (kts::test::MessageBoxText(box) == kUpdateNotice) return true;
    }
    return false;
}

// The servers page that announces the site's package `name`.
std::string ServersPage(const std::wstring& name) {
    return std::string("http://") + kts::kMainHost + "/wd/servers?pkg=" + Utf8(name);
}

// How often the site was asked for `path` with `method` since the hit
// `from`.
size_t CountSiteHits(const std::string& method, const std::string& path, size_t from) {
    const std::vector<kts::test::SiteHit> hits = kts::test::SiteHits();
    size_t n = 0;
    for (size_t i = from; i < hits.size(); ++i) {
        n += hits[i].method == method && hits[i].path == path;
    }
    return n;
}

// Milliseconds since `from`, for the journey's figures.
ULONGLONG Since(ULONGLONG from) { return GetTickCount64() - from; }

// The servers page announces a package that the site serves; the client
// downloads it at the first visit and checks it again at the second.
void Announce(const InstalledClient& client, const std::wstring& setup, const std::wstring& name,
              const std::wstring& local) {
    const std::string content = kts::test::ReadWholeFile(setup);
    ASSERT_FALSE(content.empty()) << Utf8(setup);
    ASSERT_TRUE(CopyFileW(setup.c_str(), SitePath(name).c_str(), FALSE));
    DeleteFileW(local.c_str());
    const std::string servers = ServersPage(name);
    Navigate(client, servers);
    ASSERT_TRUE(kts::test::PumpUntil([&] { return kts::test::ReadWholeFile(local) == content; },
                                     2 * kClientWaitMs))
        << "downloaded in the background";
    Navigate(client, servers + "&visit=2");
}

// A control's text, asked of its own process (an edit's text is not its
// window text to another process).
std::wstring ControlText(HWND control) {
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                        &ignored);
    return text;
}

struct ChildSearch {
    const wchar_t* className;
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (_wcsicmp(name, search->className) == 0 && IsWindowVisible(hwnd) &&
        Lower(ControlText(hwnd)) == Lower(search->text)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible control of a window with that class and text (any case).
HWND FindControl(HWND window, const wchar_t* className, const std::wstring& text) {
    ChildSearch search{className, text};
    EnumChildWindows(window, &FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The installer's visible dialog, once it shows one with a control of that
// class and text.
HWND WaitForPage(DWORD processId, const wchar_t* className, const std::wstring& text) {
    HWND page = nullptr;
    kts::test::PumpUntil(
        [&] {
            for (HWND dialog : kts::test::FindProcessWindows(processId, L"#32770")) {
                if (IsWindowVisible(dialog) && FindControl(dialog, className, text) != nullptr) {
                    page = dialog;
                    return true;
                }
            }
            return false;
        },
        kClientWaitMs);
    return page;
}

BOOL CALLBACK DescribeChild(HWND hwnd, LPARAM param) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    *reinterpret_cast<std::string*>(param) += " [" + Utf8(name) +
                                              (IsWindowVisible(hwnd) ? "" : " hidden") + "] " +
                                              Utf8(ControlText(hwnd)) + "\n";
    return TRUE;
}

// The dialogs of a process and their controls, for a failure's message.
std::string Describe(DWORD processId) {
    std::string text;
    for (HWND dialog : kts::test::FindProcessWindows(processId, L"#32770")) {
        text += Utf8(kts::test::WindowText(dialog)) + (IsWindowVisible(dialog) ? "" : " (hidden)") +
                ":\n";
        EnumChildWindows(dialog, &DescribeChild, reinterpret_cast<LPARAM>(&text));
    }
    return text;
}

// Presses the installer's Next, Install or Finish button.
void PressNext(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

class InstallerJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Env(L"KTS_SETUP_A").empty()) << "run by tests/windows/installer_journey.sh";
        CoInitialize(nullptr);
        RemoveInstallation(at_);
        kts::test::FreshUpdateClient();
        pending_ = SavePendingRenames();
        temp_ = InstallerTemps();
        programs_ = Names(Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs");
        entries_ = UninstallEntries();
        drag_ = FullDragOn();
        dragRegistry_ = DragRegistry();
    }
    void TearDown() override {
        kts::test::PumpUntil([] { return ProcessesWith(L"\\~nsu").empty(); }, kClientWaitMs);
        // What a failed test left running (installers, clients) holds files.
        kts::test::EndStartedProcesses();
        RemoveInstallation(at_);
        RemoveFolder(elsewhere_);
        kts::test::FreshUpdateClient();
        RestorePendingRenames(pending_);
        RemoveInstallerTemps(temp_, L"");
        if (programs_.empty()) {
            RemoveDirectoryW((Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs").c_str());
        }
        CoUninitialize();
    }

    // The quiet uninstall, as registered: the running client closed, what
    // was installed removed and nothing else.
    void UninstallQuietly(const InstalledClient& running) {
        const std::wstring quiet = RegString(L"QuietUninstallString");
        ASSERT_FALSE(quiet.empty());
        const Process uninstall = kts::test::Start(quiet);
        EXPECT_EQ(kts::test::WaitForExit(uninstall, kClientWaitMs), 0u);
        ExpectUninstalled(running);
    }

    // After an uninstall: the running client closed, what was installed
    // removed and nothing else.
    void ExpectUninstalled(const InstalledClient& running) {
        const std::wstring programs = Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs";
        EXPECT_TRUE(kts::test::PumpUntil(
            [&] {
                return NothingInstalled(at_) && Names(programs) == programs_ &&
                       UninstallEntries() == entries_;
            },
            kClientWaitMs));
        EXPECT_EQ(kts::test::WaitForExit(running.launcher, kClientWaitMs), 0u) << "closed";
        EXPECT_TRUE(ProcessesOf(at_.exe).empty());
        EXPECT_TRUE(
            kts::test::PumpUntil([] { return ProcessesWith(L"\\~nsu").empty(); }, kClientWaitMs))
            << "the uninstaller's copy ends";
        RemoveInstallerTemps(temp_, L"~nsu");
        EXPECT_EQ(InstallerTemps(), temp_) << "nothing left behind";
        EXPECT_EQ(Names(programs), programs_);
        EXPECT_EQ(UninstallEntries(), entries_);
    }

    Installation at_;
    // A folder outside the installation that a test fills; removed at the end.
    const std::wstring elsewhere_ = TempFolder() + L"\\kts-elsewhere";
    std::set<std::wstring> programs_;
    std::set<std::wstring> entries_;
    bool drag_ = false;
    std::wstring dragRegistry_;
    SavedValue pending_;
    std::set<std::wstring> temp_;
};

TEST_F(InstallerJourney, AnotherAppIdOrAPathAsNameChangesNothing) {
    const std::wstring id = kAppId;
    const std::wstring bare = id.substr(1, id.size() - 2);
    const struct {
        std::wstring switches;
        const char* what;
    } cases[] = {
        {L"/sp- /VERYSILENT /norestart /appid={00000000-0000-0000-0000-000000000000} "
         L"/appname=kts.exe",
         "another id"},
        {L"/sp- /verysilent /NoRestart /APPID={11111111-2222-3333-4444-555555555555} "
         L"/AppName=kts.exe",
         "another id, other letter case"},
        {L"/VERYSILENT /appid= /appname=kts.exe", "an empty id"},
        {L"/VERYSILENT /appid=" + bare + L" /appname=kts.exe", "the id without its braces"},
        {L"/VERYSILENT /appid=" + id + L"0 /appname=kts.exe", "one character more"},
        {L"/VERYSILENT /appid=" + id + std::wstring(3000, L'x'), "a long tail"},
        {L"/VERYSILENT /appid=" + id.substr(0, 20), "cut short"},
        {L"/VERYSILENT /appid=" + id + L" /appname=..\\kts.exe", "a name with a folder"},
        {L"/VERYSILENT /appid=" + id + L" /appname=C:kts.exe", "a name with a drive"},
        {L"/VERYSILENT /appid=" + id + L" /appname=/kts.exe", "a name with a slash"},
        {L"/VERYSILENT /appid=" + id + L" /appname=", "no name"},
        {L"/VERYSILENT /appid=" + id + L" /appname=..", "the folder above as name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool shown = true;
        EXPECT_EQ(RunSetup(Env(L"KTS_SETUP_A"), c.switches, &shown), kRefused);
        EXPECT_FALSE(shown) << "refused silently";
        EXPECT_TRUE(NothingInstalled(at_));
        EXPECT_EQ(Names(Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs"), programs_);
        EXPECT_EQ(UninstallEntries(), entries_);
    }
}

TEST_F(InstallerJourney, InstallsUpdatesFromAToBAndUninstalls) {
    kts::test::SetTestTimeLimit(400);
    const std::wstring setupA = Env(L"KTS_SETUP_A");
    const std::wstring setupB = Env(L"KTS_SETUP_B");
    const std::wstring versionA = Env(L"KTS_VERSION_A");
    const std::wstring versionB = Env(L"KTS_VERSION_B");
    ASSERT_FALSE(setupB.empty() || versionA.empty() || versionB.empty() ||
                 Env(L"KTS_SITE_FILES").empty());
    ASSERT_NE(versionA, versionB);
    const std::wstring updates = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    ASSERT_FALSE(updates.empty());
    // The player's own data beside the client's update folder.
    const std::wstring playerFile = kts::GetAppDataFolder(L"") + L"player-notes.txt";
    ASSERT_TRUE(kts::test::WriteTextFile(playerFile, "mine"));

    // 1. A's installer, silent, with the update's switches in other letter
    // cases: the files, the shortcuts, the Uninstall entry; the client runs.
    bool shown = true;
    ULONGLONG step = GetTickCount64();
    ASSERT_EQ(
        RunSetup(setupA, L"/SP- /verysilent /NORESTART /AppId=" + kAppId + L" /APPNAME=kts.exe",
                 &shown),
        0u);
    std::printf("journey: A installed in %llu ms\n", Since(step));
    EXPECT_FALSE(shown) << "a silent installer shows nothing";
    EXPECT_EQ(FileVersion(at_.exe), versionA);
    EXPECT_TRUE(kts::test::Exists(at_.uninstaller));
    EXPECT_EQ(Lower(LinkTarget(at_.menuLink)), Lower(at_.exe));
    EXPECT_EQ(Lower(LinkTarget(at_.desktopLink)), Lower(at_.exe));
    EXPECT_EQ(RegString(L"DisplayName"), L"Zorvo-Kantis");
    EXPECT_EQ(RegString(L"DisplayVersion") + L".0", versionA);
    EXPECT_EQ(RegString(L"Publisher"), L"Zorvo");
    EXPECT_EQ(Lower(RegString(L"DisplayIcon")), Lower(L"\"" + at_.exe + L"\",0"));
    EXPECT_EQ(Lower(RegString(L"InstallLocation")), Lower(at_.folder));
    EXPECT_EQ(Lower(RegString(L"QuietUninstallString")), Lower(L"\"" + at_.uninstaller + L"\" /S"));
    EXPECT_EQ(Lower(RegString(L"UninstallString")), Lower(L"\"" + at_.uninstaller + L"\""));
    const DWORD kib = RegDword(L"EstimatedSize");
    EXPECT_GE(kib, kts::test::ReadWholeFile(at_.exe).size() / 1024);
    EXPECT_LT(kib, 16u * 1024);
    // Signed installers carry a signed client and a signed uninstaller.
    const kts::FileSignature setupSignature = kts::ReadFileSignature(setupA);
    if (Env(L"KTS_SETUP_SIGNED") == L"1") {
        ASSERT_EQ(setupSignature.state, kts::SignatureState::Valid);
        for (const std::wstring& file : {at_.exe, at_.uninstaller}) {
            const kts::FileSignature signature = kts::ReadFileSignature(file);
            EXPECT_EQ(signature.state, kts::SignatureState::Valid) << Utf8(file);
            EXPECT_EQ(signature.key, setupSignature.key) << Utf8(file);
        }
    } else {
        EXPECT_EQ(setupSignature.state, kts::SignatureState::Unsigned);
        EXPECT_EQ(kts::ReadFileSignature(at_.uninstaller).state, kts::SignatureState::Unsigned);
    }
    InstalledClient a;
    ASSERT_TRUE(WaitForInstalledClient(at_, a)) << "the installed client shows its start page";
    EXPECT_EQ(Lower(ImageOf(a.launcher.id)), Lower(at_.exe));

    // 3. Packages that a signed A refuses: deleted, no notice, nothing runs.
    const std::wstring refused = Env(L"KTS_SETUP_REFUSED");
    int n = 0;
    for (size_t from = 0; from < refused.size();) {
        size_t end = refused.find(L';', from);
        if (end == std::wstring::npos) end = refused.size();
        const std::wstring setup = refused.substr(from, end - from);
        from = end + 1;
        SCOPED_TRACE(Utf8(setup));
        const std::wstring name = L"refused-" + std::to_wstring(++n) + L".exe";
        const std::wstring local = updates + name;
        Announce(a, setup, name, local);
        EXPECT_TRUE(kts::test::PumpUntil([&] { return !kts::test::Exists(local); }, kClientWaitMs))
            << "the refused package is deleted";
        EXPECT_FALSE(NoticeShown(a.launcher.id));
        EXPECT_EQ(WaitForSingleObject(a.launcher.handle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "A goes on";
        EXPECT_EQ(FileVersion(at_.exe), versionA) << "nothing installed";
    }

    // 2. B announced: downloaded, the notice, then B's installer closes A,
    // installs B where A was and starts it.
    const std::wstring local = updates + L"kts-setup-next.exe";
    step = GetTickCount64();
    Announce(a, setupB, L"kts-setup-next.exe", local);
    std::printf("journey: B downloaded in %llu ms\n", Since(step));
    step = GetTickCount64();
    const HWND notice = kts::test::WaitForBox(a.launcher.id, kUpdateNotice.c_str());
    ASSERT_NE(notice, nullptr);
    std::printf("journey: the notice %llu ms after the second visit\n", Since(step));
    step = GetTickCount64();
    kts::test::AnswerBox(notice, IDOK);
    EXPECT_EQ(kts::test::WaitForExit(a.launcher, kClientWaitMs), 0u)
        << "A closed by its windows, not ended";
    EXPECT_NE(kts::test::WaitForExit(a.child, kClientWaitMs), static_cast<DWORD>(STILL_ACTIVE));
    InstalledClient b;
    ASSERT_TRUE(WaitForInstalledClient(at_, b)) << "B started and shows its start page";
    std::printf("journey: B shows its start page %llu ms after the notice was answered\n",
                Since(step));
    EXPECT_NE(b.launcher.id, a.launcher.id);
    EXPECT_TRUE(kts::test::PumpUntil([] { return ProcessesWith(L"kts-setup-next.exe").empty(); },
                                     kClientWaitMs))
        << "B's installer ends";
    EXPECT_EQ(FileVersion(ImageOf(b.launcher.id)), versionB);
    EXPECT_EQ(RegString(L"DisplayVersion") + L".0", versionB);
    // Wine keeps this setting per process, so that A's own switch cannot be
    // seen here; the user's setting is as before.
    EXPECT_EQ(FullDragOn(), drag_);
    EXPECT_EQ(DragRegistry(), dragRegistry_);
    for (DWORD id : ProcessesOf(at_.exe)) {
        EXPECT_TRUE(id == b.launcher.id || id == b.child.id) << "a process of A: " << id;
    }

    // Then B on the servers page that still announces B: the package beside
    // it is B's own release, so for 25 s of visits no notice, no installer
    // and no download (a size query at each check, no more).
    const std::string package = kts::test::ReadWholeFile(local);
    const std::string served = "/files/kts-setup-next.exe";
    const size_t hitsBefore = kts::test::SiteHits().size();
    step = GetTickCount64();
    size_t visits = 0;
    while (Since(step) < 25000) {
        Navigate(b, ServersPage(L"kts-setup-next.exe") + "&quiet=" + std::to_string(++visits));
        ASSERT_TRUE(kts::test::PumpUntil(
            [&] { return CountSiteHits("HEAD", served, hitsBefore) >= visits; }, kClientWaitMs))
            << "visit " << visits << " checks the package";
    }
    std::printf("journey: B quiet for %llu ms over %zu visits\n", Since(step), visits);
    EXPECT_FALSE(NoticeShown(b.launcher.id));
    EXPECT_EQ(CountSiteHits("GET", served, hitsBefore), 0u) << "downloaded again";
    EXPECT_EQ(kts::test::ReadWholeFile(local), package);
    EXPECT_TRUE(ProcessesWith(L"kts-setup-next.exe").empty()) << "B's installer ran again";
    EXPECT_EQ(WaitForSingleObject(b.launcher.handle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "B goes on";
    for (DWORD id : ProcessesOf(at_.exe)) {
        EXPECT_TRUE(id == b.launcher.id || id == b.child.id) << "another client: " << id;
    }

    // 4. The quiet uninstall, as registered: B closed, what was installed
    // removed, the player's data kept.
    step = GetTickCount64();
    UninstallQuietly(b);
    std::printf("journey: uninstalled in %llu ms\n", Since(step));
    EXPECT_EQ(kts::test::ReadWholeFile(playerFile), "mine");
    EXPECT_TRUE(kts::test::Exists(updates));
    DeleteFileW(playerFile.c_str());
    DeleteFileW(local.c_str());
}

// The installer and the uninstaller it installs carry the client's own
// icon: the images of kts.exe's icon group 101, every one of them.
TEST_F(InstallerJourney, TheInstallerAndUninstallerCarryTheClientsIcon) {
    ASSERT_EQ(RunSetup(Env(L"KTS_SETUP_A"), L"/VERYSILENT"), 0u);
    InstalledClient client;
    ASSERT_TRUE(WaitForInstalledClient(at_, client));
    const std::vector<std::string> icon = IconImages(at_.exe, MAKEINTRESOURCEW(101));
    ASSERT_EQ(icon.size(), 3u) << "16, 32 and 48 pixels";
    for (const std::wstring& file : {Env(L"KTS_SETUP_A"), at_.uninstaller}) {
        SCOPED_TRACE(Utf8(file));
        std::vector<std::string> images = IconImages(file);
        std::vector<std::string> expected = icon;
        std::sort(images.begin(), images.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(images == expected) << images.size() << " images, not kts.exe's";
    }
    UninstallQuietly(client);
}

// What the pages say in each language: the texts that show which one the
// installer chose, and the option of the finish page in the tone of its
// other lines.
struct PageTexts {
    const wchar_t* language;
    const wchar_t* tag;  // in the pictures' names
    std::wstring setupCaption;
    std::wstring welcome;
    std::wstring next;
    std::wstring install;
    std::wstring completed;
    std::wstring finishTitle;
    std::wstring start;
    std::wstring finish;
    std::wstring quit;
    std::wstring uninstallCaption;
    std::wstring uninstall;
    std::wstring uninstalledTitle;
};

const PageTexts kPageTexts[] = {
    {L"English", L"en", L"Zorvo-Kantis Setup", L"Welcome to Zorvo-Kantis Setup", L"&Next >",
     L"&Install", L"Completed", L"Completing Zorvo-Kantis Setup", L"&Start Zorvo-Kantis",
     L"&Finish", L"Are you sure you want to quit Zorvo-Kantis Setup?", L"Zorvo-Kantis Uninstall",
     L"&Uninstall", L"Completing Zorvo-Kantis Uninstall"},
    {L"Chinese", L"zh", L"Zorvo-Kantis 安装", L"欢迎使用 Zorvo-Kantis 安装程序", L"下一步(&N) >",
     L"安装(&I)", L"已完成", L"Zorvo-Kantis 安装程序结束", L"启动 Zorvo-Kantis(&S)", L"完成(&F)",
     L"确定要退出 Zorvo-Kantis 安装程序吗？", L"Zorvo-Kantis 卸载", L"卸载(&U)",
     L"Zorvo-Kantis 卸载程序结束"},
};

// The texts of the language that this run's locale must give.
const PageTexts* ExpectedTexts() {
    for (const PageTexts& texts : kPageTexts) {
        if (Env(L"KTS_PLAYER_LANGUAGE") == texts.language) return &texts;
    }
    return nullptr;
}

// The text of the installer's main button (Next, Install, Finish).
std::wstring MainButton(HWND dialog) { return ControlText(GetDlgItem(dialog, IDOK)); }

// With KTS_INSTALLER_SHOTS set, a picture of the page is taken from outside:
// the dialog's rectangle goes into NAME.want, and
// tests/windows/installer_journey.sh answers with NAME.png.
void Photograph(HWND dialog, const std::wstring& name) {
    std::wstring folder = Env(L"KTS_INSTALLER_SHOTS");
    if (folder.empty()) return;
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    const std::wstring want = folder + L"\\" + name + L".want";
    const std::wstring picture = folder + L"\\" + name + L".png";
    DeleteFileW(picture.c_str());
    RECT rect{};
    GetWindowRect(dialog, &rect);
    ASSERT_TRUE(kts::test::WriteTextFile(want, std::to_string(rect.left) + " " +
                                                   std::to_string(rect.top) + " " +
                                                   std::to_string(rect.right - rect.left) + " " +
                                                   std::to_string(rect.bottom - rect.top) + "\n"));
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] { return !kts::test::Exists(want) && kts::test::Exists(picture); }, kClientWaitMs))
        << "no picture of " << Utf8(name);
    DeleteFileW(want.c_str());
}

// A page of a player's run, waited for by a control that only it shows; its
// main button must read `button`. The dialog, or null.
HWND PlayerPage(DWORD processId, const wchar_t* className, const std::wstring& text,
                const std::wstring& button, const std::wstring& picture) {
    const HWND page = WaitForPage(processId, className, text);
    EXPECT_NE(page, nullptr) << "no page with " << Utf8(text) << "\n" << Describe(processId);
    if (page == nullptr) return nullptr;
    EXPECT_EQ(MainButton(page), button) << Utf8(text);
    Photograph(page, picture);
    return page;
}

// A player's run in the player's language: the welcome page, the folder page
// with the local programs folder, the progress, and the last page with its
// option to start the client ticked; Finish starts it. The player then
// uninstalls it through the uninstaller's pages, which closes it and
// removes everything.
TEST_F(InstallerJourney, APlayerClicksThroughThePagesAndStartsTheClient) {
    const PageTexts* texts = ExpectedTexts();
    ASSERT_NE(texts, nullptr) << "KTS_PLAYER_LANGUAGE names the language of this run";
    const std::wstring tag = texts->tag;
    const Process setup = kts::test::Start(L"\"" + Env(L"KTS_SETUP_A") + L"\"");
    HWND page = PlayerPage(setup.id, L"Static", texts->welcome, texts->next,
                           L"installer-" + tag + L"-welcome");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kts::test::WindowText(page), texts->setupCaption);
    PressNext(page);
    page =
        PlayerPage(setup.id, L"Edit", at_.folder, texts->install, L"installer-" + tag + L"-folder");
    ASSERT_NE(page, nullptr) << "the folder page proposes " << Utf8(at_.folder);
    PressNext(page);
    page = PlayerPage(setup.id, L"Static", texts->completed, texts->next,
                      L"installer-" + tag + L"-progress");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(FileVersion(at_.exe), Env(L"KTS_VERSION_A"));
    EXPECT_TRUE(KeyExists());
    PressNext(page);
    page = PlayerPage(setup.id, L"Button", texts->start, texts->finish,
                      L"installer-" + tag + L"-finish");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(FindControl(page, L"Static", texts->finishTitle), nullptr) << Describe(setup.id);
    EXPECT_EQ(SendMessageW(FindControl(page, L"Button", texts->start), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    PressNext(page);
    EXPECT_EQ(kts::test::WaitForExit(setup, kClientWaitMs), 0u);
    InstalledClient client;
    ASSERT_TRUE(WaitForInstalledClient(at_, client)) << "started from the last page";

    // The uninstaller runs from a copy of itself, which shows the pages.
    const std::wstring command = RegString(L"UninstallString");
    ASSERT_FALSE(command.empty());
    const Process uninstall = kts::test::Start(command);
    EXPECT_EQ(kts::test::WaitForExit(uninstall, kClientWaitMs), 0u);
    DWORD copy = 0;
    ASSERT_TRUE(kts::test::PumpUntil(
        [&] {
            const std::vector<DWORD> copies = ProcessesWith(L"\\~nsu");
            copy = copies.empty() ? 0 : copies.front();
            return copy != 0;
        },
        kClientWaitMs));
    page = PlayerPage(copy, L"Edit", at_.folder + L"\\", texts->uninstall,
                      L"uninstaller-" + tag + L"-confirm");
    ASSERT_NE(page, nullptr);
    // NSIS puts a blank after the uninstaller's caption.
    EXPECT_EQ(kts::test::WindowText(page).rfind(texts->uninstallCaption, 0), 0u)
        << Utf8(kts::test::WindowText(page));
    PressNext(page);
    page = PlayerPage(copy, L"Static", texts->completed, texts->next,
                      L"uninstaller-" + tag + L"-progress");
    ASSERT_NE(page, nullptr);
    PressNext(page);
    page = PlayerPage(copy, L"Static", texts->uninstalledTitle, texts->finish,
                      L"uninstaller-" + tag + L"-finish");
    ASSERT_NE(page, nullptr);
    PressNext(page);
    ExpectUninstalled(client);
}

// The pages speak the player's language from the first one; the player who
// leaves is asked in it too, and nothing is installed.
TEST_F(InstallerJourney, ThePagesSpeakThePlayersLanguage) {
    const PageTexts* texts = ExpectedTexts();
    ASSERT_NE(texts, nullptr) << "KTS_PLAYER_LANGUAGE names the language of this run";
    const Process setup = kts::test::Start(L"\"" + Env(L"KTS_SETUP_A") + L"\"");
    const HWND page = WaitForPage(setup.id, L"Static", texts->welcome);
    ASSERT_NE(page, nullptr) << Describe(setup.id);
    EXPECT_EQ(kts::test::WindowText(page), texts->setupCaption);
    EXPECT_EQ(MainButton(page), texts->next);
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDCANCEL)));
    const HWND box = kts::test::WaitForBox(setup.id, texts->quit.c_str());
    ASSERT_NE(box, nullptr) << Describe(setup.id);
    kts::test::AnswerBox(box, IDYES);
    EXPECT_NE(kts::test::WaitForExit(setup, kClientWaitMs), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(NothingInstalled(at_));
}

// An update that fails after it closed the client: the installed kts.exe
// is the old one, whole, nothing written beside it is left, and the client
// runs again. Each way of failing that Wine can show, one after the other
// on the same installation.
TEST_F(InstallerJourney, AFailedUpdateStartsTheClientAgainWithItsFileWhole) {
    kts::test::SetTestTimeLimit(300);
    ASSERT_EQ(RunSetup(Env(L"KTS_SETUP_A"), L"/VERYSILENT"), 0u);
    InstalledClient client;
    ASSERT_TRUE(WaitForInstalledClient(at_, client));
    const std::string before = kts::test::ReadWholeFile(at_.exe);
    const std::wstring versionA = Env(L"KTS_VERSION_A");
    const std::wstring update =
        L"/sp- /VERYSILENT /norestart /appid=" + kAppId + L" /appname=kts.exe";
    const std::wstring beside = at_.exe + L".new";
    const std::wstring inTheWay = beside + L"\\player.txt";
    kts::ScopedHandle held;
    const struct {
        const char* what;
        std::function<bool()> obstruct;
        bool folder;  // a folder of the player's stays where the new file goes
    } cases[] = {
        {"kts.exe held open by another program (as a virus scanner may)",
         [&] {
             held.Reset(CreateFileW(at_.exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
             return static_cast<bool>(held);
         },
         false},
        {"a folder in the way of the new file",
         [&] {
             return CreateDirectoryW(beside.c_str(), nullptr) &&
                    kts::test::WriteTextFile(inTheWay, "mine");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.obstruct());
        const ULONGLONG step = GetTickCount64();
        EXPECT_EQ(RunSetup(Env(L"KTS_SETUP_B"), update), kRefused) << "failed, and says so";
        EXPECT_EQ(kts::test::WaitForExit(client.launcher, kClientWaitMs), 0u)
            << "closed by its windows first";
        InstalledClient again;
        ASSERT_TRUE(WaitForInstalledClient(at_, again)) << "started again, shows its start page";
        std::printf(
            "journey: A shows its start page again %llu ms after a failed update began (%s)\n",
            Since(step), c.what);
        EXPECT_NE(again.launcher.id, client.launcher.id);
        client = std::move(again);
        held.Reset();
        EXPECT_EQ(kts::test::ReadWholeFile(at_.exe), before) << "A's own file";
        EXPECT_EQ(FileVersion(at_.exe), versionA);
        EXPECT_EQ(RegString(L"DisplayVersion") + L".0", versionA);
        const DWORD attributes = GetFileAttributesW(beside.c_str());
        if (c.folder) {
            EXPECT_EQ(kts::test::ReadWholeFile(inTheWay), "mine")
                << "the player's folder as it was";
        } else {
            EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << "no half-written file beside it";
        }
        EXPECT_FALSE(kts::test::Exists(at_.uninstaller + L".new"));
        RemoveFolder(beside);
    }
    UninstallQuietly(client);
}

// A copy of the client in another folder hands over the update: the
// installer closes the copy that started it and the installed client,
// installs B and starts it; B alone runs, from the installation folder.
TEST_F(InstallerJourney, AnUpdateFromACopyElsewhereLeavesOneClient) {
    kts::test::SetTestTimeLimit(300);
    ASSERT_EQ(RunSetup(Env(L"KTS_SETUP_A"), L"/VERYSILENT"), 0u);
    InstalledClient installed;
    ASSERT_TRUE(WaitForInstalledClient(at_, installed));
    ASSERT_TRUE(CreateDirectoryW(elsewhere_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring copyExe = elsewhere_ + L"\\kts.exe";
    ASSERT_TRUE(CopyFileW(at_.exe.c_str(), copyExe.c_str(), FALSE));
    const Process started = kts::test::Start(L"\"" + copyExe + L"\"", elsewhere_);
    InstalledClient copy;
    ASSERT_TRUE(WaitForClientOf(copyExe, copy)) << "the copy shows its start page";

    const std::wstring updates = kts::MakeUpdateFolder(kts::GetAppDataFolder(L""));
    const std::wstring local = updates + L"kts-setup-next.exe";
    Announce(copy, Env(L"KTS_SETUP_B"), L"kts-setup-next.exe", local);
    const HWND notice = kts::test::WaitForBox(copy.launcher.id, kUpdateNotice.c_str());
    ASSERT_NE(notice, nullptr);
    const ULONGLONG step = GetTickCount64();
    kts::test::AnswerBox(notice, IDOK);
    EXPECT_EQ(kts::test::WaitForExit(copy.launcher, kClientWaitMs), 0u)
        << "the copy closed by its windows, not ended";
    EXPECT_EQ(kts::test::WaitForExit(installed.launcher, kClientWaitMs), 0u)
        << "the installed A closed by its windows";
    InstalledClient b;
    ASSERT_TRUE(WaitForInstalledClient(at_, b)) << "B runs from the installation folder";
    std::printf("journey: B shows its start page %llu ms after the copy's notice was answered\n",
                Since(step));
    EXPECT_EQ(FileVersion(ImageOf(b.launcher.id)), Env(L"KTS_VERSION_B"));
    EXPECT_TRUE(kts::test::PumpUntil([] { return ProcessesWith(L"kts-setup-next.exe").empty(); },
                                     kClientWaitMs))
        << "B's installer ends";
    const std::set<DWORD> expected{b.launcher.id, b.child.id};
    EXPECT_TRUE(kts::test::PumpUntil(
        [&] {
            const std::vector<DWORD> clients = ProcessesWith(L"\\kts.exe");
            return std::set<DWORD>(clients.begin(), clients.end()) == expected;
        },
        kClientWaitMs))
        << "B's launcher and its child alone";
    UninstallQuietly(b);
    DeleteFileW(local.c_str());
}

}  // namespace
