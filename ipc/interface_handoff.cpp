#include "ipc/interface_handoff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "base/win_handles.h"
#include "ipc/messages.h"
#include "ipc/page_command.h"

namespace kts {
namespace {

using kts::ComPtr;
using kts::ScopedGlobal;
using kts::ScopedHandle;
using kts::ScopedMappedView;

constexpr DWORD kLengthSize = sizeof(uint32_t);

// The pages that threads of this process are asking right now, one entry
// per InProcessRequest.
std::mutex g_announcedMutex;
std::vector<HWND> g_announced;

// Removes one announcement of `page`; false when there is none.
bool TakeAnnouncement(HWND page) {
    const std::lock_guard<std::mutex> lock(g_announcedMutex);
    const auto found = std::find(g_announced.begin(), g_announced.end(), page);
    if (found == g_announced.end()) {
        return false;
    }
    g_announced.erase(found);
    return true;
}

// Writes the n-byte packet in `block` into a new section and duplicates
// the section into the process; null on failure. The section handle of this
// process is closed before returning.
HANDLE CopyPacketToProcess(HGLOBAL block, DWORD n, DWORD processId) {
    SetLastError(0);
    ScopedHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            n + kLengthSize, nullptr));
    if (!section) {
        return nullptr;
    }
    {
        ScopedMappedView view(MapViewOfFile(section.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view) {
            return nullptr;
        }
        const void* packet = GlobalLock(block);
        if (packet == nullptr) {
            return nullptr;
        }
        const uint32_t length = n;
        auto* bytes = static_cast<unsigned char*>(view.Get());
        std::memcpy(bytes, &length, kLengthSize);
        std::memcpy(bytes + kLengthSize, packet, n);
        GlobalUnlock(block);
    }
    ScopedHandle target(OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId));
    if (!target) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), section.Get(), target.Get(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// The packet of a section, copied into a new movable block; null when the
// section cannot be mapped or its length does not fit. Closes `section` once
// it has mapped as a section: a value that is none (a broken or hostile page
// may answer with any number) may be some other handle of this process, and
// is left alone.
ScopedGlobal ReadSectionPacket(HANDLE section) {
    ScopedMappedView view(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    if (!view) {
        return ScopedGlobal();
    }
    const ScopedHandle owned(section);
    // The section's exact size is not known here; the mapped region bounds it.
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(view.Get(), &region, sizeof(region)) != sizeof(region) ||
        region.RegionSize < kLengthSize) {
        return ScopedGlobal();
    }
    const auto* bytes = static_cast<const unsigned char*>(view.Get());
    uint32_t n = 0;
    std::memcpy(&n, bytes, kLengthSize);
    if (n == 0 || n > region.RegionSize - kLengthSize) {
        return ScopedGlobal();
    }
    ScopedGlobal copy(GlobalAlloc(GMEM_MOVEABLE, n));
    if (!copy) {
        return ScopedGlobal();
    }
    void* target = GlobalLock(copy.Get());
    if (target == nullptr) {
        return ScopedGlobal();
    }
    std::memcpy(target, bytes + kLengthSize, n);
    GlobalUnlock(copy.Get());
    return copy;
}

// Unmarshals `iid` from a packet copy; the stream frees the copy.
HRESULT UnmarshalPacket(ScopedGlobal packet, REFIID iid, void** object) {
    ComPtr<IStream> stream;
    const HRESULT hr = CreateStreamOnHGlobal(packet.Get(), TRUE, stream.Put());
    if (FAILED(hr)) {
        return hr;
    }
    packet.Take();
    // The packet is another process's data: on failure its references are
    // left to that process, never released from here.
    return CoUnmarshalInterface(stream.Get(), iid, object);
}

}  // namespace

HANDLE MarshalToProcess(IUnknown* object, REFIID iid, DWORD processId) {
    if (object == nullptr) {
        return nullptr;
    }
    DWORD n = 0;
    if (FAILED(CoGetMarshalSizeMax(&n, iid, object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL)) ||
        n == 0 || n > std::numeric_limits<DWORD>::max() - kLengthSize) {
        return nullptr;
    }
    ScopedGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n));
    if (!block) {
        return nullptr;
    }
    // Declared after the block, so released before the block is freed.
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block.Get(), FALSE, stream.Put())) ||
        FAILED(CoMarshalInterface(stream.Get(), iid, object, MSHCTX_LOCAL, nullptr,
                                  MSHLFLAGS_NORMAL))) {
        return nullptr;
    }
    HANDLE copy = CopyPacketToProcess(block.Get(), n, processId);
    if (copy == nullptr) {
        // Nobody can unmarshal the packet: give back the references it took,
        // or the object would stay alive for a requester that never comes.
        const LARGE_INTEGER start{};
        if (SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
            CoReleaseMarshalData(stream.Get());
        }
    }
    return copy;
}

InProcessRequest::InProcessRequest(HWND page) : page_(page) {
    const std::lock_guard<std::mutex> lock(g_announcedMutex);
    g_announced.push_back(page);
}

InProcessRequest::~InProcessRequest() { TakeAnnouncement(page_); }

LRESULT AnswerInterfaceRequest(HWND page, IUnknown* object, REFIID iid, LPARAM requesterProcessId) {
    if (requesterProcessId != 0) {
        return reinterpret_cast<LRESULT>(
            MarshalToProcess(object, iid, static_cast<DWORD>(requesterProcessId)));
    }
    IStream* stream = nullptr;
    if (!TakeAnnouncement(page) || object == nullptr ||
        FAILED(CoMarshalInterThreadInterfaceInStream(iid, object, &stream))) {
        return 0;
    }
    return reinterpret_cast<LRESULT>(stream);
}

HRESULT UnmarshalFromSection(HANDLE section, REFIID iid, void** object) {
    if (object == nullptr) {
        ReadSectionPacket(section);
        return E_POINTER;
    }
    *object = nullptr;
    ScopedGlobal packet = ReadSectionPacket(section);
    if (!packet) {
        return E_FAIL;
    }
    return UnmarshalPacket(std::move(packet), iid, object);
}

HRESULT GetPageInterface(HWND ipcWindow, HWND page, REFIID iid, HWND* pageUsed, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    DWORD ipcProcess = 0;
    const DWORD ipcThread = GetWindowThreadProcessId(ipcWindow, &ipcProcess);
    // The IPC window's own thread would wait on itself for a new page.
    if (ipcThread == 0 || ipcThread == GetCurrentThreadId()) {
        return E_FAIL;
    }
    const DWORD self = GetCurrentProcessId();
    if (page == nullptr) {
        page = reinterpret_cast<HWND>(SendMessageW(ipcWindow, WM_IPC_NEW_PAGE, self, 0));
        if (page == nullptr) {
            return E_FAIL;
        }
    }
    // A page of another process would answer with values that mean nothing
    // here, such as a stream pointer of its own.
    DWORD pageProcess = 0;
    if (GetWindowThreadProcessId(page, &pageProcess) == 0 || pageProcess != ipcProcess) {
        return E_FAIL;
    }
    const UINT message = PageCommandMessage();
    if (message == 0) {
        return E_FAIL;
    }
    if (ipcProcess == self) {
        const InProcessRequest announced(page);
        auto* stream =
            reinterpret_cast<IStream*>(SendMessageW(page, message, HTMLWND_GET_BROWSER, 0));
        if (stream == nullptr) {
            return E_FAIL;
        }
        if (pageUsed != nullptr) {
            *pageUsed = page;
        }
        return CoGetInterfaceAndReleaseStream(stream, iid, object);
    }
    auto section = reinterpret_cast<HANDLE>(
        SendMessageW(page, message, HTMLWND_GET_BROWSER, static_cast<LPARAM>(self)));
    if (section == nullptr) {
        return E_FAIL;
    }
    ScopedGlobal packet = ReadSectionPacket(section);
    if (!packet) {
        return E_FAIL;
    }
    if (pageUsed != nullptr) {
        *pageUsed = page;
    }
    return UnmarshalPacket(std::move(packet), iid, object);
}

HRESULT GetPageBrowser(HWND ipcWindow, HWND page, HWND* pageUsed, IWebBrowser2** browser) {
    return GetPageInterface(ipcWindow, page, IID_IWebBrowser2, pageUsed,
                            reinterpret_cast<void**>(browser));
}

}  // namespace kts
