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
//
// Every answer leaves something behind until its requester takes it: a
// handle in the requester's process and a reference on the object. Any
// process can send the command and name any process, so a page answers only
// requests that its own process announced (AnnouncedRequest), once each.
#pragma once

#include <windows.h>
// windows.h first: exdisp.h needs its types.
#include <exdisp.h>

#include <memory>

namespace kts {

// The section handle, valid in process `processId`, holding `object` marshalled
// for `iid`; null on any failure. Everything the page made is released before
// it returns, and a packet that cannot be handed over gives its references
// back at once.
HANDLE MarshalToProcess(IUnknown* object, REFIID iid, DWORD processId);

// A request for the object of `page` that this process announces for as long
// as the announcement lives: the page answers one HTMLWND_GET_BROWSER naming
// `requesterProcessId` (0: a thread of this process, which gets a stream).
//
// For a requester in this process (0 or this process's id) the page keeps
// its answer here, whichever message it answered: another process that
// sends the same request meanwhile gets the answer's value, which means
// nothing to it, and the requester still finds its answer in Take. For
// another process the answer goes to whoever sends the request first.
class AnnouncedRequest {
public:
    AnnouncedRequest(HWND page, DWORD requesterProcessId);
    // An answer that was kept and never taken is given back: its stream's
    // or section's references are released, on the calling thread's
    // apartment.
    ~AnnouncedRequest();
    AnnouncedRequest(const AnnouncedRequest&) = delete;
    AnnouncedRequest& operator=(const AnnouncedRequest&) = delete;

    // The kept answer, once: an IStream for 0, a section handle for this
    // process's id; 0 before the page has answered, or for another process.
    LRESULT Take();

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};

// The answer of page window `page` to HTMLWND_GET_BROWSER, run on the
// object's apartment thread: for an announced request, MarshalToProcess for a
// requester process id or a stream for 0; 0 for a request nobody announced,
// without an object, or when marshalling fails.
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
// the IPC window's own thread, before anything is sent. Within the page's
// process the request is announced here; from another process the page's
// process must have announced it. `pageUsed` (may be null) receives the page
// once an answer has arrived.
HRESULT GetPageInterface(HWND ipcWindow, HWND page, REFIID iid, HWND* pageUsed, void** object);

// GetPageInterface for the page's browser.
HRESULT GetPageBrowser(HWND ipcWindow, HWND page, HWND* pageUsed, IWebBrowser2** browser);

}  // namespace kts
