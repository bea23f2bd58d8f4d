// Installing the game plug-in control: what a start writes and registers
// over fixture folders and marker keys, the failures that must register
// nothing, the registry reader, and a real registration by regsvr32.exe that
// pages can then create.
#include <windows.h>

#include <initguid.h>

#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/resource_ids.h"
#include "base/known_folders.h"
#include "base/win_handles.h"
#include "services/plugin.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"
#include "vexelgame.h"

namespace {

using kts::test::Exists;
using kts::test::ReadWholeFile;
using kts::test::TempFolder;
using kts::test::WriteTextFile;

// The process id in the key keeps test processes that run at the same time from sharing marker
// keys.
const std::wstring kTestKey =
    L"Software\\kts-tests\\plugin-" + std::to_wstring(GetCurrentProcessId());
// The same key written with its root name, the form that PluginInstallation::typeLibKey and
// ReadRegistryString take.
const std::wstring kTestKeyPath = L"HKEY_CURRENT_USER\\" + kTestKey;

// A marker key of the test's own under HKEY_CURRENT_USER, removed afterwards.
class TestKey {
public:
    // Deleting on construction as well as destruction means each case starts with no marker, even
    // after an earlier run ended without cleaning up.
    TestKey() { SHDeleteKeyW(HKEY_CURRENT_USER, kTestKey.c_str()); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    ~TestKey() { SHDeleteKeyW(HKEY_CURRENT_USER, kTestKey.c_str()); }

    // RegCreateKeyExW opens the key if it already exists, so values can be added one at a time; a
    // null name writes the key's default value, which is where the installer looks for the marker.
    bool Set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        HKEY raw = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &raw, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        kts::ScopedRegKey key(raw);
        return RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), bytes) ==
               ERROR_SUCCESS;
    }
    // The byte count includes the terminating null: L"ab" is stored as 3 * 2 = 6 bytes.
    bool SetText(const wchar_t* name, const std::wstring& text) {
        return Set(name, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
};

// The control as it is embedded in this test program under the ZIPRES type; the bytes stay empty
// if the resource cannot be loaded.
std::vector<unsigned char> ControlBytes() {
    std::vector<unsigned char> bytes;
    kts::LoadResourceBytes(nullptr, PLUGIN_CONTROL_RESOURCE_ID, L"ZIPRES", bytes);
    return bytes;
}

// Turns the bytes into a std::string so they can be compared with what ReadWholeFile returns.
std::string AsText(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Writes only the first half, as a full disk would.
DWORD WriteHalf(HANDLE file, const std::vector<unsigned char>& bytes) {
    // With a 4097-byte control, 4097 / 2 = 2048 bytes are written and 2048 is returned, so the
    // installer sees fewer bytes than it asked for.
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size() / 2), &written, nullptr);
    return written;
}

// Takes the place of the registrar: it keeps every path it is asked to register and answers with
// `result`.
struct Recorder {
    std::vector<std::wstring> calls;
    bool result = true;
};

// The lambda captures the recorder by reference, so the recorder must outlive every use of the
// installation. The marker is looked up under the test's own key, not the real type library key.
kts::PluginInstallation Installation(const std::wstring& profile, Recorder& recorder) {
    kts::PluginInstallation installation;
    installation.typeLibKey = kTestKeyPath;
    installation.profileFolder = profile;
    installation.resourceId = PLUGIN_CONTROL_RESOURCE_ID;
    installation.registerControl = [&recorder](const std::wstring& path) {
        recorder.calls.push_back(path);
        return recorder.result;
    };
    return installation;
}

// A real control is an executable image, so it starts with "MZ". A missing id fails and empties
// the output vector; a wrong resource type name fails too, even for the right id.
TEST(PluginInstall, ControlResource) {
    const std::vector<unsigned char> bytes = ControlBytes();
    ASSERT_GT(bytes.size(), 1024u);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'Z');

    std::vector<unsigned char> other = {1, 2, 3};
    EXPECT_FALSE(kts::LoadResourceBytes(nullptr, 9999, L"ZIPRES", other));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(kts::LoadResourceBytes(nullptr, PLUGIN_CONTROL_RESOURCE_ID, L"OTHER", other));
    EXPECT_FALSE(kts::LoadResourceBytes(nullptr, PLUGIN_CONTROL_RESOURCE_ID, RT_RCDATA, other));
}

// The marker is the default value of the test key, naming the path where the control was
// registered. Before says whether a file is already at the target path. In the table, registration
// is skipped only when the marker names the target path (in any case) and the file is there. An
// existing file is never overwritten. The result is false only when the registrar reports failure.
TEST(PluginInstall, WhatAStartWritesAndRegisters) {
    enum class Marker { None, File, FileOtherCase, Elsewhere };
    enum class Before { Nothing, OlderFile };
    struct Case {
        const char* name;
        Marker marker;
        Before before;
        bool registrarWorks;
        bool result;
        bool registers;
        bool olderFileKept;
    };
    const Case cases[] = {
        {"first start", Marker::None, Before::Nothing, true, true, true, false},
        {"installed", Marker::File, Before::OlderFile, true, true, false, true},
        {"installed, other case", Marker::FileOtherCase, Before::OlderFile, true, true, false,
         true},
        {"older client's file", Marker::None, Before::OlderFile, true, true, true, true},
        {"registered elsewhere", Marker::Elsewhere, Before::OlderFile, true, true, true, true},
        {"marker without file", Marker::File, Before::Nothing, true, true, true, false},
        {"registration not started", Marker::None, Before::Nothing, false, false, true, false},
    };
    const std::string older = "an older client's control";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder profile(L"plugin");
        TestKey key;
        const std::wstring controlPath = profile.Path() + L"\\vexel\\ark\\vexelgame.ocx";
        if (c.before == Before::OlderFile) {
            // CreateDirectoryW makes one level only, so the two folders are created in turn.
            ASSERT_TRUE(CreateDirectoryW((profile / L"vexel").c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW((profile / L"vexel\\ark").c_str(), nullptr));
            ASSERT_TRUE(WriteTextFile(controlPath, older));
        }
        std::wstring marker;
        switch (c.marker) {
            case Marker::None:
                break;
            case Marker::File:
                marker = controlPath;
                break;
            case Marker::FileOtherCase:
                marker = controlPath;
                // CharUpperW upper-cases the path in place, so the marker differs from the target
                // path only in letter case.
                CharUpperW(marker.data());
                break;
            case Marker::Elsewhere:
                // A path outside the profile: the marker exists but does not name this
                // installation's file.
                marker = L"C:\\Program Files\\Old Client\\vexelgame.ocx";
                break;
        }
        // No marker means no value at all, because the TestKey constructor removed the key.
        if (!marker.empty()) {
            ASSERT_TRUE(key.SetText(nullptr, marker));
        }
        Recorder recorder;
        recorder.result = c.registrarWorks;

        EXPECT_EQ(kts::InstallPluginControl(Installation(profile.Path(), recorder)), c.result);

        // The registrar is called at most once, and only with the file in the profile folder.
        EXPECT_EQ(recorder.calls, c.registers ? std::vector<std::wstring>{controlPath}
                                              : std::vector<std::wstring>{});
        // Either the older text survived, or the file holds exactly the embedded control.
        EXPECT_EQ(ReadWholeFile(controlPath), c.olderFileKept ? older : AsText(ControlBytes()));
    }
}

// Each case makes one step before registration fail: loading the resource, making the folders,
// finding a profile folder, or writing the whole file.
TEST(PluginInstall, FailuresRegisterNothing) {
    struct Case {
        const char* name;
        int resourceId;
        bool profileIsFile;
        bool profileEmpty;
        kts::PluginFileWriter writer;
    };
    const Case cases[] = {
        {"missing resource", 9999, false, false, nullptr},
        {"folder cannot be made", PLUGIN_CONTROL_RESOURCE_ID, true, false, nullptr},
        {"no profile folder", PLUGIN_CONTROL_RESOURCE_ID, false, true, nullptr},
        {"short write", PLUGIN_CONTROL_RESOURCE_ID, false, false, &WriteHalf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp(L"plugin");
        TestKey key;
        std::wstring profile = temp.Path();
        if (c.profileIsFile) {
            profile = temp / L"profile.txt";
            ASSERT_TRUE(WriteTextFile(profile, "a file, not a folder"));
        }
        if (c.profileEmpty) {
            profile.clear();
        }
        Recorder recorder;
        kts::PluginInstallation installation = Installation(profile, recorder);
        installation.resourceId = c.resourceId;
        // Only the short write case replaces the writer; the others keep nullptr.
        installation.writeFile = c.writer;

        EXPECT_FALSE(kts::InstallPluginControl(installation));
        EXPECT_TRUE(recorder.calls.empty());
        // Nothing half-written stays behind for a later start to register.
        EXPECT_FALSE(Exists(temp / L"vexel\\ark\\vexelgame.ocx"));
        if (c.profileIsFile) {
            EXPECT_EQ(ReadWholeFile(profile), "a file, not a folder");
        }
    }
}

// The reader is tested at its length limit: 510 characters are read, while 511 fail with
// ERROR_MORE_DATA.
TEST(PluginInstall, ReadRegistryString) {
    TestKey key;
    const std::wstring fits(510, L'a');
    const std::wstring tooLong(511, L'b');
    const DWORD number = 7;
    // A REG_SZ value stored without its terminating null; the reader must still return exactly
    // these four characters.
    const wchar_t unterminated[] = {L'C', L':', L'\\', L'x'};
    ASSERT_TRUE(key.SetText(nullptr, L"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx"));
    ASSERT_TRUE(key.SetText(L"fits", fits));
    ASSERT_TRUE(key.SetText(L"long", tooLong));
    ASSERT_TRUE(key.SetText(L"empty", L""));
    // A value that is not a string is refused with ERROR_INVALID_DATA rather than read as text.
    ASSERT_TRUE(key.Set(L"number", REG_DWORD, &number, sizeof(number)));
    ASSERT_TRUE(key.Set(L"unterminated", REG_SZ, unterminated, sizeof(unterminated)));
    struct Case {
        std::wstring path;
        const wchar_t* name;
        bool result;
        LONG error;
        std::wstring value;
    };
    // An empty name and a null name both read the default value. An error of -1 marks paths the
    // reader rejects before opening anything: an unknown root name, a root name that is not first,
    // or a bare root with no subkey. Every failure leaves the value empty.
    const Case cases[] = {
        {kTestKeyPath, L"", true, 0, L"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx"},
        {kTestKeyPath, nullptr, true, 0, L"C:\\Users\\name\\vexel\\ark\\vexelgame.ocx"},
        {kTestKeyPath, L"fits", true, 0, fits},
        {kTestKeyPath, L"long", false, ERROR_MORE_DATA, L""},
        {kTestKeyPath, L"empty", true, 0, L""},
        {kTestKeyPath, L"number", false, ERROR_INVALID_DATA, L""},
        {kTestKeyPath, L"unterminated", true, 0, L"C:\\x"},
        {kTestKeyPath, L"missing", false, ERROR_FILE_NOT_FOUND, L""},
        {kTestKeyPath + L"\\missing", L"", false, ERROR_FILE_NOT_FOUND, L""},
        {L"HKEY_NOWHERE\\" + kTestKey, L"", false, -1, L""},
        {L"Software\\HKEY_CURRENT_USER\\" + kTestKey, L"", false, -1, L""},
        {L"HKEY_CURRENT_USER", L"", false, -1, L""},
    };
    for (const Case& c : cases) {
        // The stale value and the error of 12345 show that every call overwrites both, on success
        // as well as on failure.
        std::wstring value = L"stale";
        LONG error = 12345;
        EXPECT_EQ(kts::ReadRegistryString(c.path.c_str(), c.name, value, &error), c.result)
            << c.path.size() << " " << (c.name != nullptr ? c.name : L"(null)");
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(value, c.value);
    }
    // The error pointer may be left out, and a null path simply fails.
    std::wstring value;
    EXPECT_TRUE(kts::ReadRegistryString(kTestKeyPath.c_str(), L"fits", value));
    EXPECT_FALSE(kts::ReadRegistryString(nullptr, L"", value));
}

// The registry key and file name are fixed, and the control's folder is always profile\vexel\ark.
TEST(PluginInstall, Folders) {
    EXPECT_STREQ(
        kts::PluginTypeLibKey,
        L"HKEY_CLASSES_ROOT\\TypeLib\\{6A2F0C94-31D7-4E85-A0B2-7C19E4D5F360}\\1.0\\0\\win32");
    EXPECT_STREQ(kts::PluginFileName, L"vexelgame.ocx");

    TempFolder temp(L"plugin");
    // MakePluginFolder returns the folder's path, and it succeeds again when the folders already
    // exist.
    EXPECT_EQ(kts::MakePluginFolder(temp.Path()), temp / L"vexel\\ark");
    EXPECT_TRUE(Exists(temp / L"vexel\\ark"));
    // A second time finds the folders there.
    EXPECT_EQ(kts::MakePluginFolder(temp.Path()), temp / L"vexel\\ark");

    // Wine reports Windows 7 here: the profile folder is CSIDL_PROFILE.
    ASSERT_FALSE(kts::IsWindowsXP());
    // Outside XP, the expected folder is built from CSIDL_PROFILE.
    wchar_t profile[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, profile, CSIDL_PROFILE, FALSE));
    EXPECT_EQ(kts::GetPluginFolder(), std::wstring(profile) + L"\\vexel\\ark");
}

// The answer is the account's, whichever it is (Wine runs every program as
// an administrator): the shell's own test agrees with it.
TEST(PluginInstall, AdministratorTest) {
    // IsUserAdmin reports through its return value whether the test could be made, and through
    // `member` what the answer was.
    bool member = false;
    ASSERT_TRUE(kts::IsUserAdmin(member));
    EXPECT_EQ(member, IsUserAnAdmin() != FALSE);
}

// Started as a child process, this mode writes its own command line as UTF-8 to the file named by
// KTS_RECORD_TO. It returns 1 when the variable is missing or the write fails.
KTS_CHILD_MODE(RecordCommandLine) {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KTS_RECORD_TO", path, MAX_PATH) == 0) {
        return 1;
    }
    const std::wstring line = GetCommandLineW();
    // With a length of -1, the size WideCharToMultiByte reports includes the terminating null, so
    // the buffer holds it.
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
    // Drops that converted null, so the file ends with the last character of the command line.
    utf8.pop_back();
    return WriteTextFile(path, utf8) ? 0 : 1;
}

// The program is started both elevated and not. Only the end of its command line is compared,
// because the start holds the program's own path, written however the shell chose.
TEST(PluginInstall, ShellExecuteElevatedStartsTheProgram) {
    TempFolder temp(L"plugin");
    const std::wstring record = temp / L"command line.txt";
    // The child inherits this variable and learns from it where to write.
    SetEnvironmentVariableW(L"KTS_RECORD_TO", record.c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (bool elevate : {true, false}) {
        // The record is removed first, so the wait below sees only the file of this run.
        DeleteFileW(record.c_str());
        EXPECT_TRUE(kts::ShellExecuteElevated(
            self, L"--child=RecordCommandLine /s \"C:\\a b\\vexelgame.ocx\"", elevate));
        ASSERT_TRUE(kts::test::PumpUntil([&] { return !ReadWholeFile(record).empty(); }, 30000));
        const std::string line = ReadWholeFile(record);
        const std::string tail = "--child=RecordCommandLine /s \"C:\\a b\\vexelgame.ocx\"";
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
    SetEnvironmentVariableW(L"KTS_RECORD_TO", nullptr);
}

// Both answers of the administrator test, whatever this account is: a member
// gets "open", anybody else "runas"; each starts the program with its
// parameters (Wine starts a "runas" program directly).
TEST(PluginInstall, BothAdministratorAnswersStartTheProgram) {
    TempFolder temp(L"plugin");
    const std::wstring record = temp / L"command line.txt";
    SetEnvironmentVariableW(L"KTS_RECORD_TO", record.c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // These facts stand for Windows 6.x with elevation wanted and the administrator test done, so
    // only membership decides the verb.
    for (const bool member : {true, false}) {
        kts::ElevationFacts facts;
        facts.elevate = true;
        facts.versionKnown = true;
        facts.majorVersion = 6;
        facts.adminTestMade = true;
        facts.isAdminMember = member;
        EXPECT_EQ(std::u16string(kts::ShellVerbFor(facts)), member ? u"open" : u"runas");
        DeleteFileW(record.c_str());
        EXPECT_TRUE(kts::ShellExecuteForFacts(facts, self, L"--child=RecordCommandLine /s x.ocx"));
        ASSERT_TRUE(kts::test::PumpUntil([&] { return !ReadWholeFile(record).empty(); }, 30000))
            << (member ? "open" : "runas");
        const std::string line = ReadWholeFile(record);
        EXPECT_NE(line.find("--child=RecordCommandLine /s x.ocx"), std::string::npos) << line;
    }
    SetEnvironmentVariableW(L"KTS_RECORD_TO", nullptr);
}

using kts::test::RegisteredTypeLibPath;

// IDispatch calls take a null interface id.
const IID kNoInterface{};

// The ProgID must resolve to CLSID_VexelGame before an in-process instance is created, and its
// Version property is read through IDispatch. Any failure gives an empty string, which is what the
// test expects after unregistering.
std::wstring ControlVersion() {
    kts::ComPtr<IDispatch> control;
    CLSID byName{};
    if (FAILED(CLSIDFromProgID(L"VexelGame.Control", &byName)) ||
        !IsEqualCLSID(byName, CLSID_VexelGame) ||
        FAILED(CoCreateInstance(CLSID_VexelGame, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                control.PutVoid()))) {
        return std::wstring();
    }
    // GetIDsOfNames takes non-const name pointers, so the name is kept in a writable array.
    wchar_t name[] = L"Version";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    if (FAILED(control->GetIDsOfNames(kNoInterface, names, 1, LOCALE_USER_DEFAULT, &id))) {
        return std::wstring();
    }
    DISPPARAMS none{};
    // VariantInit gives VariantClear a valid empty variant to clear even when Invoke fails.
    VARIANT result;
    VariantInit(&result);
    if (FAILED(control->Invoke(id, kNoInterface, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &result, nullptr, nullptr)) ||
        result.vt != VT_BSTR) {
        VariantClear(&result);
        return std::wstring();
    }
    std::wstring version = result.bstrVal;
    VariantClear(&result);
    return version;
}

// The real type library key and regsvr32 are used here, so this test changes the registration of
// the account that runs it, and undoes it at the end.
TEST(PluginInstall, RealRegistrationThatPagesCanUse) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        TempFolder profile(L"plugin");
        const std::wstring controlPath = profile / L"vexel\\ark\\vexelgame.ocx";
        kts::PluginInstallation installation;
        installation.typeLibKey = kts::PluginTypeLibKey;
        installation.profileFolder = profile.Path();
        installation.resourceId = PLUGIN_CONTROL_RESOURCE_ID;
        installation.registerControl = [](const std::wstring& path) {
            return kts::RegisterControl(path.c_str(), true);
        };

        ASSERT_TRUE(kts::InstallPluginControl(installation));
        // Registration is done by another process, so the test polls for up to 60 s. Paths are
        // compared without regard to case.
        ASSERT_TRUE(kts::test::PumpUntil(
            [&] { return lstrcmpiW(RegisteredTypeLibPath().c_str(), controlPath.c_str()) == 0; },
            60000))
            << "regsvr32 registers the type library under the control's path: "
            << RegisteredTypeLibPath() << " " << controlPath;
        EXPECT_EQ(ControlVersion(), L"1.0");

        // The next start finds it installed: nothing written, nothing started.
        WIN32_FILE_ATTRIBUTE_DATA before{};
        // The last write time before the second start is kept, to prove afterwards that the file
        // was not rewritten.
        ASSERT_TRUE(GetFileAttributesExW(controlPath.c_str(), GetFileExInfoStandard, &before));
        bool registered = false;
        // The registrar is replaced by a flag: the marker written by the real registration must be
        // enough to skip it.
        installation.registerControl = [&registered](const std::wstring&) {
            registered = true;
            return true;
        };
        EXPECT_TRUE(kts::InstallPluginControl(installation));
        EXPECT_FALSE(registered);
        WIN32_FILE_ATTRIBUTE_DATA after{};
        ASSERT_TRUE(GetFileAttributesExW(controlPath.c_str(), GetFileExInfoStandard, &after));
        EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);

        // Unregistering removes the type library and the class again.
        ASSERT_TRUE(kts::RegisterControl(controlPath.c_str(), false));
        EXPECT_TRUE(kts::test::PumpUntil([] { return RegisteredTypeLibPath().empty(); }, 60000));
        // Releases the control's library once no objects of it remain, before the class is checked
        // for again.
        CoFreeUnusedLibraries();
        EXPECT_EQ(ControlVersion(), L"");
    }
    CoUninitialize();
}

// A program named regsvr32.exe in the current folder never runs: the
// system's own is started by its full path.
TEST(PluginInstall, RegistrarIsTheSystemsOwn) {
    // KTS_TEST_INSTALLER names a program that writes the file named by KTS_INSTALLER_LOG when it
    // runs; forward slashes in its path are turned into backslashes.
    wchar_t installer[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"KTS_TEST_INSTALLER", installer, MAX_PATH), 0u);
    for (wchar_t& c : installer) {
        if (c == L'/') c = L'\\';
    }
    TempFolder folder(L"planted");
    ASSERT_TRUE(CopyFileW(installer, (folder / L"regsvr32.exe").c_str(), FALSE));
    const std::wstring log = folder / L"planted-ran.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", log.c_str()));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.Path().c_str()));

    // The control file does not exist; the test looks only at which regsvr32 gets started, not at
    // whether registration works.
    EXPECT_TRUE(kts::RegisterControl((folder / L"missing.ocx").c_str(), true));
    // A planted program would have written its log at once; give it time.
    const bool planted = kts::test::PumpUntil([&] { return kts::test::Exists(log); }, 3000);
    // The folder and the variable are restored before the check, so a failure does not leave later
    // tests in the planted folder.
    SetCurrentDirectoryW(previous);
    SetEnvironmentVariableW(L"KTS_INSTALLER_LOG", nullptr);
    EXPECT_FALSE(planted) << "the planted program ran";
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // SystemFilePath joins the system directory and the file name, and it is the path the
    // registrar is started from.
    EXPECT_EQ(kts::SystemFilePath(L"regsvr32.exe"), std::wstring(system) + L"\\regsvr32.exe");
}

}  // namespace
