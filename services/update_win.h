// The Windows side of the client update: the data folders, the update check
// with its notice, and starting the package as a silent installer.
#pragma once

#include <windows.h>

#include <string>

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

// Checks the package once more against the size and md5 that its check
// accepted, holding it open against writers from then until the installer
// has started, then writes the debugger line and starts it with the
// installer parameters; does not wait for it. False (nothing started) when
// the package cannot be held or is no longer the accepted one, and (the
// package then deleted) when a signed program finds it not signed by its
// own signer (see SignedLikeThisProgram).
bool InstallUpdate(const std::string& localPath, const AcceptedPackage& accepted);

// What the first part of a check found: whether the package is whole and
// may be announced, and the file as it was judged.
struct JudgedUpdate {
    bool install = false;
    std::string localPath;
    AcceptedPackage accepted;
};

// The part of an update check that asks the package host and reads the
// local file, with no user interface: for a package that is not whole its
// download starts or resumes in the background; a whole package that a
// signed program refuses is deleted. Takes as long as the host does.
JudgedUpdate JudgeUpdate(const char* url, const char* md5);

// The rest of the check, on the user-interface thread: a package judged
// whole is announced to the user (a box owned by `owner`) and then installed.
void AnnounceUpdate(const JudgedUpdate& judged, HWND owner);

// One whole update check for an announced package address and checksum
// text: JudgeUpdate, then AnnounceUpdate.
void RunUpdateCheck(const char* url, const char* md5, HWND owner);

}  // namespace kts
