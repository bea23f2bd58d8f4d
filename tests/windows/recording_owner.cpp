#include "tests/windows/recording_owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ipc/messages.h"
#include "ipc/payload.h"

namespace kts::test {

RecordingOwner::RecordingOwner(Thread thread, RECT place) {
    if (thread == Thread::Caller) {
        window_ = Create(place);
        return;
    }
    const ScopedHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, place, event = made.Get()] {
        window_ = Create(place);
        threadId_ = GetCurrentThreadId();
        SetEvent(event);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyWindow(window_);
    });
    // The thread sets the event straight after making the window.
    EXPECT_EQ(WaitForSingleObject(made.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

RecordingOwner::~RecordingOwner() {
    if (thread_.joinable()) {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    } else {
        DestroyWindow(window_);
    }
}

HWND RecordingOwner::Create(RECT place) {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &RecordingOwner::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KtsTestRecordingOwner";
        return RegisterClassW(&wc);
    }();
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), L"",
                           WS_OVERLAPPEDWINDOW, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                           this);
}

std::vector<std::string> RecordingOwner::Lines() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return seen;
}

size_t RecordingOwner::CountSeen(const std::string& prefix) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](const std::string& s) {
        return s.compare(0, prefix.size(), prefix) == 0;
    }));
}

bool RecordingOwner::WaitForSeen(const std::string& prefix, size_t count, DWORD timeoutMs,
                                 const char* waitFile, int waitLine) {
    return PumpUntil([&] { return CountSeen(prefix) >= count; }, timeoutMs, KTS_WAIT_SITE);
}

LRESULT CALLBACK RecordingOwner::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<RecordingOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        self->Record(msg, wParam, lParam);
    }
    switch (msg) {
        case WM_COPYDATA:
            return TRUE;
        case WM_BROWSER_WINDOW_READY:
        case WM_START_PAGE_LOADED:
        case WM_PAGE_NOTIFY:
        case WM_ENTER_GAME:
            return 0;
        default:
            return DefWindowProcW(window, msg, wParam, lParam);
    }
}

void RecordingOwner::Record(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND expected = page.load();
    std::ostringstream line;
    if (msg == WM_BROWSER_WINDOW_READY) {
        const std::lock_guard<std::mutex> hold(lock_);
        ready.push_back(
            Ready{wParam, reinterpret_cast<HWND>(lParam), sending && InSendMessage() != FALSE});
        return;
    }
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (wParam == PAGE_COPYDATA_LINK) {
            const auto link = ReadNarrowText(data->lpData, data->cbData);
            line << "link " << (data->lpData == nullptr ? "<none>" : link ? *link : "<bad>");
            // The size is the text's length plus its terminator.
            if (link && data->lpData != nullptr && data->cbData != link->size() + 1) {
                line << " <size " << data->cbData << ">";
            }
        } else if (wParam == UPDATE_INFO_COPYDATA) {
            const auto record = ReadUpdateInfo(data->lpData, data->cbData);
            line << "update "
                 << (record ? Narrow(record->md5) + "|" + Narrow(record->updateUrl) : "<bad>");
        } else {
            const auto text = ReadWideText(data->lpData, data->cbData);
            line << (wParam == PAGE_COPYDATA_TITLE ? "title "
                     : wParam == PAGE_COPYDATA_URL ? "url "
                                                   : "copydata ")
                 << (text ? Narrow(*text) : "<bad>");
            if (text && data->cbData != (text->size() + 1) * 2) {
                line << " <size " << data->cbData << ">";
            }
        }
        if (expected != nullptr && wParam != UPDATE_INFO_COPYDATA &&
            reinterpret_cast<HWND>(data->dwData) != expected) {
            line << " <not from the page>";
        }
    } else if (msg == WM_PAGE_NOTIFY) {
        line << "notify " << LOWORD(wParam) << " " << HIWORD(wParam);
        if (LOWORD(wParam) == PAGE_NOTIFY_SCROLL) {
            line << " " << lParam;
        } else if (expected != nullptr && reinterpret_cast<HWND>(lParam) != expected) {
            line << " <not the page>";
        }
    } else if (msg == WM_START_PAGE_LOADED) {
        line << "loaded " << wParam << " " << lParam;
    } else if (msg == WM_ENTER_GAME) {
        line << "enter game";
        if (lParam != 0) {
            line << (reinterpret_cast<HWND>(lParam) == expected ? " page" : " <not the page>");
        }
    } else {
        return;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    seen.push_back(line.str());
}

std::string Diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    std::ostringstream out;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "<nothing>";
        const std::string a = i < actual.size() ? actual[i] : "<nothing>";
        out << (e == a ? "  " : "! ") << "expected: " << e << "\n"
            << "    actual: " << a << "\n";
    }
    return out.str();
}

}  // namespace kts::test
