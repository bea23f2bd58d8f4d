// What a page does on its own account as it navigates and loads: the
// navigation policy, new windows outside the client, and the servers page's
// update metadata for the launcher.
#pragma once

#include <windows.h>
// windows.h first: the document interfaces need its types.
#include <mshtml.h>

namespace kts {

// A top-level navigation to `url` starts: an address outside the operator's
// sites is reported from the statistics worker (outcome ignored); a
// game-entry address asks `owner` to move the page into the game window.
void ApplyNavigationPolicy(const wchar_t* url, HWND owner);

// A page asks for a new window: the address opens outside the client.
void OpenNewWindowOutside(const wchar_t* url);

// A top-level HTML document at `url` is complete: when it is the servers
// page with a checksum, the update record goes to `owner`.
void ReadServerPageMetadata(IHTMLDocument2* document, const wchar_t* url, HWND owner);

}  // namespace kts
