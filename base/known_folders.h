// The user's and the system's known folders.
#pragma once

#include <string>

namespace kts {

// A shell folder by its CSIDL value (CSIDL_APPDATA, CSIDL_PROFILE, ...);
// empty when the system reports none.
std::wstring KnownFolder(int csidl);

// A file of the system folder by its full path, so that a program or DLL of
// that name in the application's or the current folder is never the one
// used; empty when the folder cannot be had.
std::wstring SystemFilePath(const wchar_t* name);

}  // namespace kts
