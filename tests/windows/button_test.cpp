// Buttons under real window messages: the hot image while the mouse is over
// a button (the normal one when there is no hot image), the pushed image
// while pressed, no "click" when released outside, and a "click" with its
// sender when released inside.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "app/resource_ids.h"
#include "tests/windows/test_support.h"
#include "ui/control.h"
#include "ui/image.h"
#include "ui/module.h"
#include "ui/skin_resources.h"
#include "ui/window_impl_base.h"

namespace {

using SkinUI::CControlUI;

// A test window whose skin holds two floating buttons; it records each "click" notification so the
// test can check how many arrived and from which control.
class ButtonWindow : public SkinUI::WindowImplBase {
public:
    // The name and control pointer of each clicked sender, in the order they arrived.
    std::vector<std::pair<std::u16string, CControlUI*>> clicks;

    void Notify(SkinUI::TNotifyUI& msg) override {
        // Notifications of any other type are ignored, so only clicks reach the vector.
        if (msg.type == u"click") {
            clicks.emplace_back(msg.sender->GetName(), msg.sender);
        }
    }

protected:
    const wchar_t* WindowClassName() const override { return L"KtsButtonTest"; }
    std::u16string SkinFileName() const override {
        // Two 27 x 23 buttons drawn 1:1 from the shipped images; the second
        // has no hot image.
        return u"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FF204060\">"
               u"<Button name=\"full\" float=\"true\" pos=\"10,10,37,33\" "
               u"normalimage=\"min_normal.png\" "
               u"hotimage=\"min_hover.png\" pushedimage=\"min_pressed.png\" />"
               u"<Button name=\"nohot\" float=\"true\" pos=\"60,10,87,33\" "
               u"normalimage=\"close_normal.png\" "
               u"pushedimage=\"close_pressed.png\" />"
               u"</VerticalLayout></Window>";
    }
};

// The image as the window shows it over the layout's background colour.
std::vector<uint32_t> Expected(const char16_t* name, uint32_t background) {
    std::vector<uint8_t> bytes;
    const char* error = nullptr;
    EXPECT_TRUE(SkinUI::SkinResources::ReadFile(name, bytes, &error));
    SkinUI::DecodedImage image;
    EXPECT_TRUE(SkinUI::DecodeImage(bytes.data(), bytes.size(), 0, &image));
    std::vector<uint32_t> out;
    // Each pixel is 4 bytes in blue, green, red, alpha order, as the indices below read them.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint32_t a = image.pixels[i + 3];
        // Source-over blend that treats the decoded channel as already multiplied by alpha: the
        // background adds in weighted by 255 - a, with +127 rounding. For example, src 0 and a 0
        // over 0x60 gives (96*255+127)/255 = 96, while a 255 leaves src unchanged.
        auto over = [&](uint32_t src, uint32_t bg) { return src + (bg * (255 - a) + 127) / 255; };
        const uint32_t b = over(image.pixels[i], background & 0xFF);
        const uint32_t g = over(image.pixels[i + 1], (background >> 8) & 0xFF);
        const uint32_t r = over(image.pixels[i + 2], (background >> 16) & 0xFF);
        // Packed as 0xRRGGBB, the same packing Shown uses, so the two vectors compare element by
        // element.
        out.push_back((r << 16) | (g << 8) | b);
    }
    return out;
}

// What the window shows in a 27 x 23 area, read back from its DC.
std::vector<uint32_t> Shown(HWND hwnd, int x, int y) {
    // Runs any pending paint before the pixels are read, so the state change from the last message
    // is already on screen.
    UpdateWindow(hwnd);
    HDC dc = GetDC(hwnd);
    std::vector<uint32_t> out;
    // 23 rows by 27 columns match each button's pos rectangle (37-10 by 33-10), read row by row
    // like the decoded image.
    for (int row = 0; row < 23; ++row) {
        for (int col = 0; col < 27; ++col) {
            const COLORREF c = GetPixel(dc, x + col, y + row);
            out.push_back((static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) |
                          GetBValue(c));
        }
    }
    ReleaseDC(hwnd, dc);
    return out;
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A length mismatch counts both lengths as differences, so vectors of different sizes never
    // compare as equal.
    size_t n = a.size() == b.size() ? 0 : a.size() + b.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d =
                static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            // A channel may differ by up to 2 to allow for rounding in the window's own blending;
            // each channel beyond that counts once.
            n += d > 2 || d < -2;
        }
    }
    return n;
}

void Send(HWND hwnd, UINT msg, int x, int y, WPARAM keys = 0) {
    // Posted rather than sent, so the message arrives the way real input does; PumpPosted then
    // runs for this window before the screen is read.
    PostMessageW(hwnd, msg, keys, MAKELPARAM(x, y));
    kts::test::PumpPosted(hwnd);
}

TEST(Button, ImagesFollowTheMouseUnderRealMessages) {
    // Loaded before the window is created, because both the skin and Expected name the images only
    // by file name.
    ASSERT_TRUE(SkinUI::LoadSkinArchiveResource(SKIN_ZIP_RESOURCE_ID));
    ButtonWindow window;
    HWND hwnd = window.Create(nullptr, L"Buttons", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // Puts the window on screen at 200 x 100 so that every client point used below lies inside it.
    SetWindowPos(hwnd, HWND_TOP, 50, 50, 200, 100, SWP_SHOWWINDOW);
    // The layout's bkcolor #FF204060 without its alpha, as 0xRRGGBB.
    const uint32_t bg = 0x204060;

    EXPECT_EQ(Differences(Shown(hwnd, 10, 10), Expected(u"min_normal.png", bg)), 0u) << "normal";
    // Checks the fixture itself: if the normal and hover images looked alike, the hot check could
    // pass with no change on screen.
    EXPECT_NE(Differences(Expected(u"min_normal.png", bg), Expected(u"min_hover.png", bg)), 0u)
        << "the fixture's images differ";

    // (20,20) lies inside the first button's 10..37 by 10..33 rectangle.
    Send(hwnd, WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(Differences(Shown(hwnd, 10, 10), Expected(u"min_hover.png", bg)), 0u) << "hot";
    Send(hwnd, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    EXPECT_EQ(Differences(Shown(hwnd, 10, 10), Expected(u"min_pressed.png", bg)), 0u) << "pushed";
    // (150,80) lies outside both buttons while the left button is still held.
    Send(hwnd, WM_MOUSEMOVE, 150, 80, MK_LBUTTON);
    EXPECT_EQ(Differences(Shown(hwnd, 10, 10), Expected(u"min_hover.png", bg)), 0u)
        << "held outside: no longer pushed";
    Send(hwnd, WM_LBUTTONUP, 150, 80);
    EXPECT_TRUE(window.clicks.empty()) << "released outside: no click";

    // A button without a hot image shows its normal one while hot.
    Send(hwnd, WM_MOUSEMOVE, 70, 20);
    // (70,20) lies inside the second button, which spans 60..87.
    EXPECT_EQ(Differences(Shown(hwnd, 60, 10), Expected(u"close_normal.png", bg)), 0u)
        << "hot without image";
    EXPECT_EQ(Differences(Shown(hwnd, 10, 10), Expected(u"min_normal.png", bg)), 0u)
        << "the first left";

    Send(hwnd, WM_LBUTTONDOWN, 70, 20, MK_LBUTTON);
    // The release at (71,21) is still inside the pressed button, so exactly one click is expected.
    Send(hwnd, WM_LBUTTONUP, 71, 21);
    ASSERT_EQ(window.clicks.size(), 1u);
    EXPECT_EQ(window.clicks[0].first, u"nohot");
    // The recorded sender must be the very control the paint manager finds by that name.
    EXPECT_EQ(window.clicks[0].second, window.PaintManager().FindControl(u"nohot"));

    // The hand cursor over a button; elsewhere the window's own arrow.
    const auto cursorAt = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(hwnd, &pt);
        SetCursorPos(pt.x, pt.y);
        // WM_SETCURSOR with HTCLIENT and WM_MOUSEMOVE imitates what the system sends as the mouse
        // moves; TRUE means the window set the cursor itself.
        return SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                            MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    EXPECT_EQ(cursorAt(70, 20), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    // Over empty client area only the resulting cursor is checked, not the return value.
    cursorAt(150, 80);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    DestroyWindow(hwnd);
}

}  // namespace
