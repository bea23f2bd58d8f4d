#include "services/browser_open.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>

namespace kts {

namespace {

// The address as one argument of a command line, as CommandLineToArgvW and
// the C runtime split it: in quotes, with a quote inside escaped and the
// backslashes before a quote doubled.
std::wstring QuotedArgument(std::wstring_view text) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    quoted += L'"';
    return quoted;
}

}  // namespace

const wchar_t ExternalBrowserProgram[] = L"iexplore.exe";

void OpenUrlInBrowser(const wchar_t* url) {
    if (url == nullptr) {
        return;
    }
    const std::wstring argument = QuotedArgument(url);
    ShellExecuteW(nullptr, L"open", ExternalBrowserProgram, argument.c_str(), nullptr,
                  SW_SHOWNORMAL);
}

}  // namespace kts
