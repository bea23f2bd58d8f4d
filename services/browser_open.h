// Opening an address in Internet Explorer, outside the client.
#pragma once

namespace kts {

// Started by name through the shell, so that the search path and the
// registered application paths find it; the default browser is not asked.
extern const wchar_t ExternalBrowserProgram[];

// Starts ExternalBrowserProgram with the address as its one argument,
// quoted, so that blanks and quotes in it do not split it. Failures are not
// reported.
void OpenUrlInBrowser(const wchar_t* url);

}  // namespace kts
