// Handing a page's COM object to another thread or process: the page
// command HTMLWND_GET_BROWSER and the requester that answers it.
//
// Across processes the page marshals the interface (MSHCTX_LOCAL,
// MSHLFLAGS_NORMAL) into an unnamed paging-file section laid out as
//   offset 0: n, unsigned 32-bit little-endian
//   offset 4: n bytes, the marshal packet, zero after its end
// and duplicates the section handle into the requester, whose handle is the
// message result. Within the page's own process the result is an IStream
// from CoMarshalInterThreadInterfaceInStream. Each answer can be unmarshalled
// exactly once.
#pragma once

#include <windows.h>
// windows.h first: exdisp.h needs its types.
#include <exdisp.h>

namespace kts {

// The section handle, valid in process `processId`, holding `object` marshalled
// for `iid`; null on any failure. Everything the page made is released before
// it returns, and a packet that cannot be handed over gives its references
// back at once.
HANDLE MarshalToProcess(IUnknown* object, REFIID iid, DWORD processId);

// A request with lParam 0 asks for an IStream valid in the page's process,
// yet any process can send it, and nobody there would release the stream's
// reference. So a thread of this process announces its request to `page`
// for as long as this object lives, and a page answers lParam 0 only to an
// announced request, once per announcement.
class InProcessRequest {
public:
    explicit InProcessRequest(HWND page);
    ~InProcessRequest();
    InProcessRequest(const InProcessRequest&) = delete;
    InProcessRequest& operator=(const InProcessRequest&) = delete;

private:
    HWND page_;
};

// The answer of page window `page` to HTMLWND_GET_BROWSER, run on the
// object's apartment thread: with a requester process id, MarshalToProcess;
// with 0, an IStream valid in this process if an InProcessRequest announced
// it. 0 when there is no object, the request is not announced, or
// marshalling fails.
LRESULT AnswerInterfaceRequest(HWND page, IUnknown* object, REFIID iid, LPARAM requesterProcessId);

// The requesting side, below, serves the tests and any other process that
// steers a page: the client itself never asks a page for its object.

// Reads a section made by MarshalToProcess and unmarshals `iid` from it. The
// section comes from another process: a length that does not fit the mapped
// view is refused. Closes `section` on every path once it has mapped as a
// section; a value that is no section is not this call's to close.
HRESULT UnmarshalFromSection(HANDLE section, REFIID iid, void** object);

// Asks a page of the child whose IPC window is `ipcWindow` for its object:
// a new page from the IPC window when `page` is null. Refused with E_FAIL on
// the IPC window's own thread, before anything is sent. `pageUsed` (may be
// null) receives the page once an answer has arrived.
HRESULT GetPageInterface(HWND ipcWindow, HWND page, REFIID iid, HWND* pageUsed, void** object);

// GetPageInterface for the page's browser.
HRESULT GetPageBrowser(HWND ipcWindow, HWND page, HWND* pageUsed, IWebBrowser2** browser);

}  // namespace kts
