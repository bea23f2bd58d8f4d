#include "services/browser_open.h"

#include <windows.h>

#include <shellapi.h>

namespace kts {

const wchar_t ExternalBrowserProgram[] = L"iexplore.exe";

void OpenUrlInBrowser(const wchar_t* url) {
    ShellExecuteW(nullptr, L"open", ExternalBrowserProgram, url, nullptr, SW_SHOWNORMAL);
}

}  // namespace kts
