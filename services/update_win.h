// The Windows side of the client update: the data folders, the update check
// with its notice, and starting the package as a silent installer.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "services/pe_version.h"
#include "services/publisher_keys.h"
#include "services/update.h"

namespace kts {

// `appData` followed by "\zorvonet\" and, for a non-empty `subFolder`, that
// name and a backslash; each folder is created when missing. Empty when
// `appData` is empty or a folder cannot be made.
std::wstring MakeDataFolder(const std::wstring& appData, const std::wstring& subFolder);
// The same under the user's roaming application data folder.
std::wstring GetAppDataFolder(const std::wstring& subFolder);
// `dataFolder` followed by "update\", created when missing; empty on failure.
std::wstring MakeUpdateFolder(const std::wstring& dataFolder);

// The running program as the client of an update check.
struct UpdateClient {
    std::optional<FileVersion> version;  // its own file version
    PublisherKeys keys;                  // what a package must be signed with
    std::string handOverLog;             // UTF-8 path of the hand-over log; empty: none
};

// The file version in a module's version resource (null: this program's).
std::optional<FileVersion> ModuleFileVersion(HMODULE module);
// This program: its file version, the key list in its resource
// `keysResourceId`, the hand-over log in its data folder.
UpdateClient ThisUpdateClient(int keysResourceId);

// What the first part of a check found: whether the package is whole and
// may be announced, and the file as it was judged.
struct JudgedUpdate {
    bool install = false;
    UpdatePackage package{"", "", ""};
    AcceptedPackage accepted;
};

// The part of an update check that asks the package host and reads the
// local file, with no user interface: for a package that is not whole its
// download starts or resumes in the background; a whole package is
// announced only when it may go to the installer (see JudgeHandOver), and
// deleted when the client's keys refuse it. Takes as long as the host does.
JudgedUpdate JudgeUpdate(const char* url, const char* md5, const UpdateClient& client,
                         UpdateMemory& memory);

// Checks the judged package once more, holding it open against writers from
// then until the installer has started: still the accepted file, still to
// be handed over, signed as the client requires (deleted otherwise). Then
// counts the hand-over in the log and in `memory`, writes the debugger line
// and starts the installer with its parameters, without waiting for it.
// False when nothing started; also when the hand-over cannot be logged,
// since the same package would otherwise run at every start.
bool InstallUpdate(const JudgedUpdate& judged, const UpdateClient& client, UpdateMemory& memory);

// The rest of the check, on the user-interface thread: a package judged
// whole is announced to the user (a box owned by `owner`) and then installed.
void AnnounceUpdate(const JudgedUpdate& judged, const UpdateClient& client, UpdateMemory& memory,
                    HWND owner);

// One whole update check for an announced package address and checksum
// text: JudgeUpdate, then AnnounceUpdate.
void RunUpdateCheck(const char* url, const char* md5, const UpdateClient& client,
                    UpdateMemory& memory, HWND owner);

}  // namespace kts
