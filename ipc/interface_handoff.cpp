#include "ipc/interface_handoff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/win_handles.h"
#include "ipc/page_command.h"
#include "ipc/senders.h"

namespace kts {

struct AnnouncedRequest::Entry {
    HWND page = nullptr;
    DWORD requester = 0;
    // The answer kept for a requester of this process until it takes it.
    LRESULT kept = 0;
};

namespace {

using kts::ComPtr;
using kts::ScopedGlobal;
using kts::ScopedHandle;
using kts::ScopedMappedView;

constexpr DWORD kLengthSize = sizeof(uint32_t);

// Holds a slim lock for its scope. A slim lock is never more than a word in
// memory, whereas the C++ runtime's mutex makes a kernel object once two
// threads meet on it.
class SlimLock {
public:
    explicit SlimLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~SlimLock() { ReleaseSRWLockExclusive(&lock_); }
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

private:
    SRWLOCK& lock_;
};

// The announced requests that have not been answered yet, in the order
// they were made.
SRWLOCK g_announcedLock = SRWLOCK_INIT;
std::vector<std::shared_ptr<AnnouncedRequest::Entry>> g_announced;  // guarded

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

// Gives back the references of a marshalled stream that nobody unmarshals,
// and the stream.
void GiveBackStream(IStream* stream) {
    const LARGE_INTEGER start{};
    if (SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
        CoReleaseMarshalData(stream);
    }
    stream->Release();
}

// The same for a section of this process made by MarshalToProcess; closes it.
void GiveBackSection(HANDLE section) {
    ScopedGlobal packet = ReadSectionPacket(section);
    ComPtr<IStream> stream;
    if (packet && SUCCEEDED(CreateStreamOnHGlobal(packet.Get(), TRUE, stream.Put()))) {
        packet.Take();
        CoReleaseMarshalData(stream.Get());
    }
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

AnnouncedRequest::AnnouncedRequest(HWND page, DWORD requesterProcessId)
    : entry_(std::make_shared<Entry>()) {
    entry_->page = page;
    entry_->requester = requesterProcessId;
    const SlimLock lock(g_announcedLock);
    g_announced.push_back(entry_);
}

AnnouncedRequest::~AnnouncedRequest() {
    {
        const SlimLock lock(g_announcedLock);
        g_announced.erase(std::remove(g_announced.begin(), g_announced.end(), entry_),
                          g_announced.end());
    }
    const LRESULT kept = Take();
    if (kept == 0) {
        return;
    }
    if (entry_->requester == 0) {
        GiveBackStream(reinterpret_cast<IStream*>(kept));
    } else {
        GiveBackSection(reinterpret_cast<HANDLE>(kept));
    }
}

LRESULT AnnouncedRequest::Take() {
    const SlimLock lock(g_announcedLock);
    return std::exchange(entry_->kept, 0);
}

LRESULT AnswerInterfaceRequest(HWND page, IUnknown* object, REFIID iid, LPARAM requesterProcessId) {
    const auto requester = static_cast<DWORD>(requesterProcessId);
    // Held while answering, so that the announcement cannot go away before
    // its answer is kept.
    const SlimLock lock(g_announcedLock);
    const auto found = std::find_if(g_announced.begin(), g_announced.end(), [&](const auto& entry) {
        return entry->page == page && entry->requester == requester;
    });
    if (found == g_announced.end()) {
        return 0;
    }
    const std::shared_ptr<AnnouncedRequest::Entry> entry = *found;
    g_announced.erase(found);
    LRESULT answer = 0;
    if (requester != 0) {
        answer = reinterpret_cast<LRESULT>(MarshalToProcess(object, iid, requester));
    } else if (object != nullptr) {
        IStream* stream = nullptr;
        if (SUCCEEDED(CoMarshalInterThreadInterfaceInStream(iid, object, &stream))) {
            answer = reinterpret_cast<LRESULT>(stream);
        }
    }
    if (requester == 0 || requester == GetCurrentProcessId()) {
        entry->kept = answer;
    }
    return answer;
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
        page = SendNewPage(ipcWindow, self);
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
    if (PageCommandMessage() == 0) {
        return E_FAIL;
    }
    if (ipcProcess == self) {
        AnnouncedRequest announced(page, 0);
        SendGetBrowser(page, 0);
        // The answer is kept for this request, whatever the message's result.
        auto* stream = reinterpret_cast<IStream*>(announced.Take());
        if (stream == nullptr) {
            return E_FAIL;
        }
        if (pageUsed != nullptr) {
            *pageUsed = page;
        }
        return CoGetInterfaceAndReleaseStream(stream, iid, object);
    }
    auto section = reinterpret_cast<HANDLE>(SendGetBrowser(page, self));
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
