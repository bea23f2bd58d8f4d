// The skinned window base under Wine: hit-test zones, caption dragging,
// round corners, maximising onto the work area, tracking sizes, standard
// buttons, default keys and the broken-skin failure.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/windows/test_support.h"
#include "ui/control.h"
#include "ui/window_impl_base.h"
#include "ui/window_wnd.h"

namespace {

using SkinUI::CControlUI;
using SkinUI::UiRect;

// A 400 x 300 window with a 27-pixel title band: a label on the left, a
// button whose mouse is off, and a floating close button on the right.
std::u16string TestSkin(const char16_t* sizebox, const char16_t* roundcorner,
                        const char16_t* maxinfo = u"800,600") {
    // The three arguments are spliced into the Window element's attributes. The title band is laid
    // out left to right: the label at x 0 to 100, the title button at 100 to 200, the stretching
    // Control from 200 to 340, and the 60-pixel layout at 340 to 400. The float buttons' pos
    // values are relative to that layout, so closebtn's 30,3,57,26 lands at 370,3,397,26.
    return std::u16string(
               u"<Window size=\"400,300\" caption=\"0,0,0,27\" mininfo=\"320,200\" "
               u"maxinfo=\"") +
           maxinfo + u"\" sizebox=\"" + sizebox + u"\" roundcorner=\"" + roundcorner +
           u"\">"
           u"<VerticalLayout>"
           u"<HorizontalLayout height=\"27\">"
           u"<Control name=\"label\" width=\"100\" />"
           u"<Button name=\"title\" width=\"100\" mouse=\"false\" text=\"Title\" />"
           u"<Control />"
           u"<HorizontalLayout width=\"60\">"
           u"<Button name=\"maxbtn\" float=\"true\" pos=\"0,3,27,26\" />"
           u"<Button name=\"restorebtn\" float=\"true\" pos=\"0,3,27,26\" visible=\"false\" />"
           u"<Button name=\"closebtn\" float=\"true\" pos=\"30,3,57,26\" />"
           u"</HorizontalLayout>"
           u"</HorizontalLayout>"
           u"<Control name=\"body\" />"
           u"</VerticalLayout>"
           u"</Window>";
}

// Builds its skin from the markup held in skin_ and counts the windowinit notifications it
// receives.
class TestWindow : public SkinUI::WindowImplBase {
public:
    explicit TestWindow(std::u16string skin) : skin_(std::move(skin)) {}

    int windowInits = 0;
    int clicks = 0;

    // Counts first, then forwards to the base, so the base's own handling of each notification,
    // including the standard buttons' clicks, still runs.
    void Notify(SkinUI::TNotifyUI& msg) override {
        if (msg.type == u"windowinit") {
            ++windowInits;
        }
        WindowImplBase::Notify(msg);
    }

    // UpdateWindow paints at once, so the first paint, and with it windowinit, has happened before
    // Open returns.
    HWND Open() {
        Create(nullptr, L"Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
        UpdateWindow(GetHWND());
        return GetHWND();
    }

protected:
    const wchar_t* WindowClassName() const override { return L"KtsTestSkinWindow"; }
    // Returns the markup text itself; every test here relies on the base building the skin from
    // this string.
    std::u16string SkinFileName() const override { return skin_; }

private:
    std::u16string skin_;
};

// WM_NCHITTEST carries screen coordinates, so the client point is converted first and packed as
// two 16-bit halves.
LRESULT HitTest(HWND hwnd, int x, int y) {
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
}

// Holds the expected hit-test answer for a window with sizebox 6,6,6,6 and for one with 0,0,0,0,
// at the same client point.
struct HitCase {
    int x;
    int y;
    LRESULT withSizebox;
    LRESULT withoutSizebox;
    const char* what;
};

// Client coordinates in the 400 x 300 test window.
const HitCase kHitCases[] = {
    {2, 2, HTTOPLEFT, HTCAPTION, "top-left corner, on the label"},
    {200, 2, HTTOP, HTCAPTION, "top edge, on the stretching control"},
    {397, 2, HTTOPRIGHT, HTCAPTION, "top-right corner"},
    {2, 150, HTLEFT, HTCLIENT, "left edge of the body"},
    {397, 150, HTRIGHT, HTCLIENT, "right edge of the body"},
    {2, 297, HTBOTTOMLEFT, HTCLIENT, "bottom-left corner"},
    {200, 297, HTBOTTOM, HTCLIENT, "bottom edge"},
    {397, 297, HTBOTTOMRIGHT, HTCLIENT, "bottom-right corner"},
    // The left and top bands are 6 pixels wide (x < left + 6), the right and
    // bottom ones lie right of and below the edge less 6: 5 pixels.
    {5, 150, HTLEFT, HTCLIENT, "the left band's inner pixel"},
    {6, 150, HTCLIENT, HTCLIENT, "just inside the left band"},
    {395, 150, HTRIGHT, HTCLIENT, "the right band's inner pixel"},
    {394, 150, HTCLIENT, HTCLIENT, "just inside the right band"},
    {200, 295, HTBOTTOM, HTCLIENT, "the bottom band's inner pixel"},
    {200, 294, HTCLIENT, HTCLIENT, "just inside the bottom band"},
    {395, 295, HTBOTTOMRIGHT, HTCLIENT, "the bottom-right corner's inner pixel"},
    {394, 294, HTCLIENT, HTCLIENT, "just inside the bottom-right corner"},
    {200, 5, HTTOP, HTCAPTION, "the top band's inner pixel"},
    {200, 6, HTCAPTION, HTCAPTION, "just below the top band"},
    {50, 15, HTCAPTION, HTCAPTION, "a plain control in the caption drags"},
    {150, 15, HTCAPTION, HTCAPTION, "a button whose mouse is off drags through its parent"},
    {350, 15, HTCLIENT, HTCLIENT, "a button in the caption does not drag"},
    {380, 15, HTCLIENT, HTCLIENT, "the close button in the caption does not drag"},
    {200, 100, HTCLIENT, HTCLIENT, "the body below the caption"},
};

TEST(WindowBase, HitTestZonesFollowSizeboxAndCaption) {
    TestWindow sized(TestSkin(u"6,6,6,6", u"0,0"));
    TestWindow fixed(TestSkin(u"0,0,0,0", u"0,0"));
    HWND a = sized.Open();
    HWND b = fixed.Open();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    RECT client{};
    // The window is exactly 400 x 300 in client pixels, so the kHitCases coordinates line up with
    // the skin's layout.
    GetClientRect(a, &client);
    ASSERT_EQ(client.right, 400);
    ASSERT_EQ(client.bottom, 300);
    // Each point is asked of both windows, so a single table covers the resizing bands and the
    // caption-only behaviour.
    for (const HitCase& c : kHitCases) {
        EXPECT_EQ(HitTest(a, c.x, c.y), c.withSizebox) << "sizebox 6: " << c.what;
        EXPECT_EQ(HitTest(b, c.x, c.y), c.withoutSizebox) << "sizebox 0: " << c.what;
    }

    // Maximised (here up to its maxinfo), the borders no longer resize.
    ShowWindow(a, SW_MAXIMIZE);
    // Once maximised, (2,150) changes from HTLEFT to HTCLIENT, and (50,2) changes from HTTOP to
    // HTCAPTION.
    ASSERT_TRUE(IsZoomed(a));
    EXPECT_EQ(HitTest(a, 2, 150), HTCLIENT);
    EXPECT_EQ(HitTest(a, 50, 2), HTCAPTION);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(WindowBase, MaximisedWindowCoversTheWorkArea) {
    // Unlike the 800,600 used elsewhere, maxinfo 0,0 is expected to set no cap, so maximising can
    // reach the full work area.
    TestWindow window(TestSkin(u"6,6,6,6", u"3,3", u"0,0"));
    HWND hwnd = window.Open();
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_MAXIMIZE);
    RECT work{};
    // SPI_GETWORKAREA gives the primary monitor's area minus the taskbar, in screen coordinates.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, work.left);
    EXPECT_EQ(rect.top, work.top);
    EXPECT_EQ(rect.right - rect.left, work.right - work.left);
    EXPECT_EQ(rect.bottom - rect.top, work.bottom - work.top);
    // The whole window is client area.
    RECT client{};
    // A client rectangle the size of the window rectangle means no non-client frame is left around
    // the maximised window.
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, rect.right - rect.left);
    EXPECT_EQ(client.bottom, rect.bottom - rect.top);
    DestroyWindow(hwnd);
}

TEST(WindowBase, RoundCornersClipTheWindow) {
    TestWindow round(TestSkin(u"0,0,0,0", u"12,12"));
    TestWindow square(TestSkin(u"0,0,0,0", u"0,0"));
    HWND r = round.Open();
    HWND s = square.Open();
    ASSERT_NE(r, nullptr);
    // GetWindowRgn copies into an existing region, so an empty one is created up front to receive
    // it.
    kts::ScopedRegion region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(r, region.Get()), ERROR);
    // Region coordinates are relative to the window's top-left corner. With a 12 by 12 ellipse,
    // the extreme corner pixels fall outside while edge midpoints and (6,6) stay inside.
    EXPECT_FALSE(PtInRegion(region.Get(), 0, 0)) << "the corner is cut off";
    EXPECT_FALSE(PtInRegion(region.Get(), 399, 299));
    EXPECT_TRUE(PtInRegion(region.Get(), 6, 6));
    EXPECT_TRUE(PtInRegion(region.Get(), 200, 0));
    EXPECT_TRUE(PtInRegion(region.Get(), 399, 150));
    // GetWindowRgn answers ERROR when the window has no region set at all.
    EXPECT_EQ(GetWindowRgn(s, region.Get()), ERROR) << "no region without roundcorner";
    DestroyWindow(r);
    DestroyWindow(s);
}

TEST(WindowBase, TrackingSizesComeFromMininfoAndMaxinfo) {
    TestWindow window(TestSkin(u"6,6,6,6", u"0,0"));
    HWND hwnd = window.Open();
    // The maximum is preset to 5000 so that reading back 800,600 shows the handler actually wrote
    // the maxinfo values.
    MINMAXINFO info{};
    info.ptMaxTrackSize = POINT{5000, 5000};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 320);
    EXPECT_EQ(info.ptMinTrackSize.y, 200);
    EXPECT_EQ(info.ptMaxTrackSize.x, 800);
    EXPECT_EQ(info.ptMaxTrackSize.y, 600);
    DestroyWindow(hwnd);
}

TEST(WindowBase, BuildsTheSkinAndSaysWindowInitOnFirstPaint) {
    TestWindow window(TestSkin(u"0,0,0,0", u"0,0"));
    HWND hwnd = window.Open();
    ASSERT_NE(hwnd, nullptr);
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0) << "the system caption is removed";
    EXPECT_NE(style & WS_CLIPSIBLINGS, 0);
    // Open's UpdateWindow already painted once, so the count is 1 before this test repaints
    // anything.
    EXPECT_EQ(window.windowInits, 1);
    // This invalidates the whole client area and repaints synchronously, giving a second paint
    // that must not say windowinit again.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    EXPECT_EQ(window.windowInits, 1) << "only the first paint says windowinit";
    CControlUI* close = window.PaintManager().FindControl(u"closebtn");
    ASSERT_NE(close, nullptr);
    // 370 is the 340 start of the 60-pixel layout plus the button's left of 30.
    EXPECT_EQ(close->GetPos(), (UiRect{370, 3, 397, 26}));
    DestroyWindow(hwnd);
}

TEST(WindowBase, StandardButtonsAndSystemCommands) {
    TestWindow window(TestSkin(u"6,6,6,6", u"0,0"));
    HWND hwnd = window.Open();
    SkinUI::CPaintManagerUI& pm = window.PaintManager();
    CControlUI* maxButton = pm.FindControl(u"maxbtn");
    CControlUI* restoreButton = pm.FindControl(u"restorebtn");
    ASSERT_NE(maxButton, nullptr);
    ASSERT_NE(restoreButton, nullptr);

    // The checks that follow run without pumping messages, so the click must take effect before
    // SendNotify returns.
    pm.SendNotify(maxButton, u"click");
    EXPECT_TRUE(IsZoomed(hwnd));
    // The two buttons swap visibility as the window zooms and restores.
    EXPECT_FALSE(maxButton->IsVisible()) << "maximised: the restore button takes its place";
    EXPECT_TRUE(restoreButton->IsVisible());

    pm.SendNotify(restoreButton, u"click");
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_TRUE(maxButton->IsVisible());
    EXPECT_FALSE(restoreButton->IsVisible());

    // "closebtn" asks the window to close; the request arrives as WM_CLOSE.
    pm.SendNotify(pm.FindControl(u"closebtn"), u"click");
    // Right after the click the window still exists, because the close request has to be pumped
    // before the window is destroyed.
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(kts::test::PumpUntil([&] { return !IsWindow(hwnd); }, 5000));
}

TEST(WindowBase, SysCommandCloseClosesTheWindow) {
    TestWindow window(TestSkin(u"0,0,0,0", u"0,0"));
    HWND hwnd = window.Open();
    // SendMessageW is synchronous, so the window is already gone when the call returns.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window.GetHWND(), nullptr) << "the object forgets its window";
}

// Pumps through the framework's own message filter (as PumpUntil does)
// until the window is gone.
bool PumpThroughFramework(HWND hwnd, DWORD timeoutMs) {
    // Returns true only if the window disappears within timeoutMs; the Enter check waits 300 ms
    // and expects false.
    return kts::test::PumpUntil([&] { return !IsWindow(hwnd); }, timeoutMs);
}

TEST(WindowBase, EscapeClosesTheWindowAndEnterDoesNot) {
    TestWindow window(TestSkin(u"0,0,0,0", u"0,0"));
    HWND hwnd = window.Open();
    // Posting rather than sending routes the key through the message loop, so the framework's
    // message filter sees it.
    PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(PumpThroughFramework(hwnd, 300)) << "Enter is not a default key";
    PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpThroughFramework(hwnd, 5000)) << "Escape closes the window";
}

class BrokenSkinWindow : public SkinUI::WindowImplBase {
protected:
    const wchar_t* WindowClassName() const override { return L"KtsBrokenSkin"; }
    std::u16string SkinFileName() const override {
        // The closing tag does not match VerticalLayout, and the test expects loading this skin to
        // fail.
        return u"<Window><VerticalLayout></Vertical></Window>";
    }
};

// Runs in a child process that StartChildMode launches by this name, so that the failure's process
// exit does not end the test run.
KTS_CHILD_MODE(BrokenSkin) {
    BrokenSkinWindow window;
    window.Create(nullptr, L"Broken", WS_OVERLAPPEDWINDOW, 0);
    return 0;  // not reached: the skin failure ends the process
}

TEST(WindowBase, BrokenSkinShowsTheBoxAndEndsWithCodeOne) {
    kts::test::Process child = kts::test::StartChildMode(L"BrokenSkin");
    ASSERT_TRUE(child.handle);
    // #32770 is the dialog class that message boxes use. This waits up to 20000 ms for one titled
    // SkinUI inside the child process.
    HWND box = kts::test::WaitForWindow(child.id, L"#32770", L"SkinUI", 20000);
    ASSERT_NE(box, nullptr) << "the failure box appears";
    EXPECT_EQ(kts::test::MessageBoxText(box), L"加载资源文件失败");
    // Posting IDOK as WM_COMMAND dismisses the box just as a click on OK would.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(kts::test::WaitForExit(child, 20000), 1u);
}

}  // namespace

namespace {

// A modal window that, from inside its loop, looks at its owner and closes.
class ModalWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    bool ownerWasDisabled = false;

protected:
    LRESULT HandleOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        if (msg == WM_APP) {
            // This is checked from inside RunModal's loop, while the owner should still be
            // disabled. RequestClose(7) then ends the loop, and 7 becomes RunModal's result.
            ownerWasDisabled = !IsWindowEnabled(GetWindow(GetHWND(), GW_OWNER));
            RequestClose(7);
            return 0;
        }
        return TestWindow::HandleOtherMessage(msg, wParam, lParam, handled);
    }
};

TEST(WindowBase, RunModalDisablesTheOwnerUntilClosed) {
    TestWindow owner(TestSkin(u"0,0,0,0", u"0,0"));
    HWND ownerHwnd = owner.Open();
    ModalWindow dialog(TestSkin(u"0,0,0,0", u"0,0"));
    // Passing ownerHwnd makes it the owner that GW_OWNER finds.
    HWND hwnd = dialog.Create(ownerHwnd, L"Modal", WS_POPUP, 0);
    ASSERT_NE(hwnd, nullptr);
    // Posted before RunModal, so the message is only handled once the modal loop is running.
    PostMessageW(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(dialog.RunModal(), 7u) << "the code given to RequestClose";
    EXPECT_TRUE(dialog.ownerWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(ownerHwnd)) << "the owner works again";
    EXPECT_FALSE(IsWindow(hwnd));
    DestroyWindow(ownerHwnd);
}

// A plain window of the framework that counts the moves of its parent it
// is told about.
class CountingWindow : public SkinUI::CWindowWnd {
public:
    // Only the pointer is stored, so the class-name string must outlive the object; string
    // literals are used here.
    explicit CountingWindow(const wchar_t* className) : className_(className) {}
    int told = 0;

protected:
    const wchar_t* WindowClassName() const override { return className_; }
    void ParentMovedOrSized(UINT, WPARAM, LPARAM) override { ++told; }

private:
    const wchar_t* className_;
};

// Only default behaviour; the foreign window must not react to anything itself.
LRESULT CALLBACK ForeignProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Pop-ups of class "ActiveXWnd" over a window follow its moves when they are
// the framework's own; one that a control of another module made is never
// called through its user data, whatever that holds.
TEST(WindowBase, ParentMovesReachOnlyTheFrameworksOwnActiveXPopups) {
    CountingWindow parent(L"KtsTestPopupParent");
    ASSERT_NE(parent.Create(nullptr, L"parent", WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 200), nullptr);
    CountingWindow ours(L"ActiveXWnd");
    ASSERT_NE(ours.Create(parent.GetHWND(), L"ours", WS_POPUP, 0, 20, 20, 50, 50), nullptr);

    // The same class name under another module, as a loaded control would
    // register it, with user data that looks like one of our objects.
    const HINSTANCE other = GetModuleHandleW(L"kernel32.dll");
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ForeignProc;
    wc.hInstance = other;
    wc.lpszClassName = L"ActiveXWnd";
    // Window classes are registered per module instance, so the same name registers again under
    // kernel32's handle.
    ASSERT_NE(RegisterClassW(&wc), 0);
    CountingWindow decoy(L"KtsTestDecoy");
    const HWND foreign = CreateWindowExW(0, L"ActiveXWnd", L"foreign", WS_POPUP, 30, 30, 50, 50,
                                         parent.GetHWND(), nullptr, other, nullptr);
    ASSERT_NE(foreign, nullptr);
    // The user data points at a real CountingWindow. If the framework called through it,
    // decoy.told would rise.
    SetWindowLongPtrW(foreign, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&decoy));

    // Moving and resizing the parent is what should reach the framework's own ActiveXWnd pop-up
    // through ParentMovedOrSized.
    MoveWindow(parent.GetHWND(), 40, 30, 320, 220, FALSE);
    EXPECT_GT(ours.told, 0);
    EXPECT_EQ(decoy.told, 0) << "a window that is not ours was called as our object";

    // The foreign window is destroyed before its class is unregistered, because UnregisterClassW
    // fails while windows of that class exist.
    DestroyWindow(foreign);
    UnregisterClassW(L"ActiveXWnd", other);
    DestroyWindow(ours.GetHWND());
    DestroyWindow(parent.GetHWND());
}

}  // namespace
