// The stand-in browser's windows: the view of an in-place active control,
// which draws the page and follows clicked links, and the message-only
// window that runs queued work.
#include <windowsx.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

// ---- window classes ----------------------------------------------------

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the Browser passed through CreateWindowEx so later messages can reach it. WM_NCCREATE
    // itself still goes to DefWindowProcW, which must return TRUE for creation to go on.
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    // Messages that arrive before WM_NCCREATE, or after WM_NCDESTROY clears the pointer, read 0
    // here and take the default path.
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (browser != nullptr && message != WM_NCCREATE) {
        return browser->ViewMessage(hwnd, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    // Each kRunTask message runs one queued task, so every posted message drains exactly one
    // entry.
    if (message == kRunTask) {
        if (auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            browser->RunNextTask();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Registers both window classes at most once per process, even when several threads call in,
// because registering an existing class again fails. CS_DBLCLKS lets the view receive double-click
// messages.
void RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW view = {};
        view.cbSize = sizeof(view);
        view.style = CS_DBLCLKS;
        view.lpfnWndProc = &ViewProc;
        view.hInstance = g_module;
        view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        view.lpszClassName = kViewClass;
        RegisterClassExW(&view);
        WNDCLASSEXW worker = {};
        worker.cbSize = sizeof(worker);
        worker.lpfnWndProc = &WorkerProc;
        worker.hInstance = g_module;
        worker.lpszClassName = kWorkerClass;
        RegisterClassExW(&worker);
    });
}

// ---- the view ------------------------------------------------------------

void Browser::MoveView() {
    // The view may not exist yet; the document is resized regardless, so layout can follow the
    // site's rectangle before the window appears.
    if (view_ != nullptr) {
        SetWindowPos(view_, nullptr, pos_.left, pos_.top, pos_.right - pos_.left,
                     pos_.bottom - pos_.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (document_) {
        // Only width and height are passed: pos_ {10,20,310,220} gives a view size of {300,200}.
        document_->SetViewSize({pos_.right - pos_.left, pos_.bottom - pos_.top});
    }
}

LRESULT Browser::ViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            Paint(dc);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_LBUTTONUP: {
            // Holds a reference until Click returns, so this Browser stays alive even if another
            // reference to it is dropped while the link is followed.
            const ComPtr<Browser> self = Share(this);
            Click(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (document_) {
                // Integer division counts whole notches. A delta of 120 scrolls up by 3 lines of
                // kLineHeight, -240 scrolls down by 6, and a partial delta of 60 gives 0 and
                // leaves the scroll unchanged.
                const int lines = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
                document_->SetScroll(document_->Scroll().x,
                                     document_->Scroll().y - lines * 3 * kLineHeight);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        case WM_NCDESTROY:
            // Clears the pointer so no message after this one reaches the Browser. view_ is
            // cleared only when it still names this window, because another view may already have
            // replaced it.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (view_ == hwnd) {
                view_ = nullptr;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Walks down through nested frames until the hit lands in a document that is not a frame. It then
// follows the nearest enclosing a or area link, if any.
void Browser::Click(int x, int y) {
    ComPtr<Document> document = Share(document_.Get());
    while (document) {
        const POINT scroll = document->Scroll();
        // Hit testing uses page coordinates, so the document's scroll offset is added to the view
        // point.
        const Node* node = HitTest(document->GetPage(), x + scroll.x, y + scroll.y);
        if (node == nullptr) {
            return;
        }
        if (Browser* frame = document->FrameBrowser(node)) {
            // Converts the point into the frame's view coordinates. A click at x=50 with scroll 10
            // hits page x 60. If the frame box starts at 30, x becomes 50-(30-10)=30, which is
            // 60-30 inside the frame.
            x -= node->box.left - scroll.x;
            y -= node->box.top - scroll.y;
            document = Share(frame->CurrentDocument());
            continue;
        }
        const Node* link = Closest(node, "a");
        if (link == nullptr) {
            link = Closest(node, "area");
        }
        if (link != nullptr) {
            FollowLink(*link, *document.Get());
        }
        return;
    }
}

void Browser::Paint(HDC dc) {
    RECT client;
    GetClientRect(view_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (document_) {
        PaintDocument(dc, *document_.Get(), 0, 0, client);
    }
}

// dx and dy give where the document's page origin lands on the DC, before its own scroll is
// subtracted. Nested frames recurse with their box corner as the origin.
void Browser::PaintDocument(HDC dc, const Document& document, int dx, int dy, const RECT& clip) {
    const kts::ScopedFont font(CreateFontW(-kTextHeight + 2, kCharWidth, 0, 0, FW_NORMAL, FALSE,
                                           FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                           FIXED_PITCH | FF_MODERN, L"Courier New"));
    const kts::ScopedSelectObject selectFont(dc, font.Get());
    // The DC is saved after the font is selected, so RestoreDC undoes the clip, background mode
    // and text colour set below.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetBkMode(dc, TRANSPARENT);
    const Page& page = document.GetPage();
    const POINT scroll = document.Scroll();
    dx -= scroll.x;
    dy -= scroll.y;
    if (page.hasTitle) {
        SetTextColor(dc, RGB(0, 0, 0));
        const std::wstring title = Widen(page.title);
        TextOutW(dc, dx + kMargin, dy + kMargin, title.c_str(), static_cast<int>(title.size()));
        // A one-pixel gray rule sits two pixels above the bottom of the title band.
        const RECT line = {dx + kMargin, dy + kMargin + kTitleHeight - 2, dx + clip.right - kMargin,
                           dy + kMargin + kTitleHeight - 1};
        FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
    std::vector<const Node*> nodes = Elements(*page.body);
    // The body itself is drawn first, ahead of its element descendants.
    nodes.insert(nodes.begin(), page.body);
    for (const Node* node : nodes) {
        const RECT box = {dx + node->box.left, dy + node->box.top, dx + node->box.right,
                          dy + node->box.bottom};
        if (node->tag == "img") {
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        } else if (const Browser* frame = document.FrameBrowser(node)) {
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            if (frame->CurrentDocument() != nullptr) {
                RECT inner = box;
                // A frame's content is clipped to both its own box and the outer clip, so nested
                // pages cannot draw outside their parents.
                IntersectRect(&inner, &inner, &clip);
                PaintDocument(dc, *frame->CurrentDocument(), box.left, box.top, inner);
            }
        }
        for (const auto& child : node->children) {
            // Only non-element children with a non-empty layout box are drawn as text.
            if (child->IsElement() || child->box.Empty()) {
                continue;
            }
            // Link colouring depends on the parent element, so text anywhere inside an a element
            // is drawn in blue and underlined.
            const bool link = Closest(node, "a") != nullptr;
            SetTextColor(dc, link ? RGB(0, 0, 204) : RGB(0, 0, 0));
            const std::wstring text = Widen(CollapseSpaces(child->text));
            TextOutW(dc, dx + child->box.left, dy + child->box.top, text.c_str(),
                     static_cast<int>(text.size()));
            if (link) {
                const RECT underline = {dx + child->box.left, dy + child->box.bottom - 1,
                                        dx + child->box.right, dy + child->box.bottom};
                FillRect(dc, &underline, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            }
        }
    }
    RestoreDC(dc, saved);
}

}  // namespace standin
