// Keeping script errors away from the user: an onerror handler that swallows
// every error, put into a document and all its frames, and the host's answer
// to the control's show-script-error command.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <docobj.h>
#include <mshtml.h>

namespace kts {

// The script given to each window's execScript, in the language "JavaScript".
inline constexpr wchar_t kErrorHandlerScript[] =
    L"function fnOnError(msg,url,lineno){return true;}window.onerror=fnOnError;";

// Frames nested deeper than this are left alone: a page that nests itself
// must not exhaust the page thread's stack.
inline constexpr int kMaxFrameDepth = 32;

// Puts the handler into the document's window and, recursively, into the
// windows of all its frames. Failures skip their step silently; frames whose
// document the control refuses to give out (another site) are left alone.
void InjectErrorHandler(IHTMLDocument2* document);

// IOleCommandTarget::Exec of the host: OLECMDID_SHOWSCRIPTERROR of
// CGID_DocHostCommandHandler answers VARIANT_TRUE in `out` (go on running
// scripts, no dialog); anything else OLECMDERR_E_UNKNOWNGROUP with a group
// and OLECMDERR_E_NOTSUPPORTED without one, leaving `out` untouched
// (E_POINTER for the show-script-error command without `out`).
HRESULT ExecHostCommand(const GUID* group, DWORD id, VARIANT* out);
// IOleCommandTarget::QueryStatus of the host: fills in nothing.
HRESULT QueryHostCommandStatus(const GUID* group);

}  // namespace kts
