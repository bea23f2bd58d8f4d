// The frame a window keeps between paints: composed whole, then only the
// buttons whose state changed repainted over their backdrops, which must
// give the very pixels of a whole composition; a window of one size lets go
// of every image but its buttons' own, one that can be resized keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/native/fixtures.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/skin_resources.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::SkinResources;
using SkinUI::SkinState;
using SkinUI::UiPoint;
using SkinUI::UiRect;

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 60;

// An image of every colour and opacity in turn, so that what lies under a
// button shows through its images.
std::string Gradient(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = (x * 37 + y * 91 + seed * 53) & 0xFF;
            pixels.push_back((v << 24) | (((v * 3) & 0xFF) << 16) | (((255 - v) & 0xFF) << 8) |
                             ((v * 5 + seed * 40) & 0xFF));
        }
    }
    return kts::test::Png(pixels, width);
}

// Text as a block of its colour, so that a repaint of a button's text shows.
struct BlockText : SkinUI::ITextPainter {
    void DrawString(const SkinUI::Canvas& canvas, const UiRect& rect, std::u16string_view text,
                    uint32_t argb, int32_t, uint32_t) override {
        const UiRect block{rect.left + 2, rect.top + 2,
                           rect.left + 2 + static_cast<int32_t>(text.size()), rect.top + 5};
        SkinUI::FillRect(canvas, block, argb);
    }
};

const char16_t kButtons[] =
    u"<VerticalLayout bkimage=\"bg.png\">"
    u"<HorizontalLayout height=\"30\">"
    u"<Button name=\"a\" float=\"true\" pos=\"10,5,30,25\" normalimage=\"a.png\" "
    u"hotimage=\"a_hot.png\" pushedimage=\"a_pushed.png\" />"
    u"<Button name=\"b\" float=\"true\" pos=\"50,5,90,25\" text=\"ok\" textcolor=\"#FF00FF00\" "
    u"hottextcolor=\"#FFFF0000\" normalimage=\"b.png\" hotimage=\"b_hot.png\" />"
    u"</HorizontalLayout>"
    u"<Control />"
    u"</VerticalLayout>";

// The same skin with a control painted after button "a", over it.
const char16_t kCovered[] =
    u"<VerticalLayout bkimage=\"bg.png\">"
    u"<Button name=\"a\" float=\"true\" pos=\"10,5,30,25\" normalimage=\"a.png\" "
    u"hotimage=\"a_hot.png\" pushedimage=\"a_pushed.png\" />"
    u"<Control float=\"true\" pos=\"20,10,40,20\" bkimage=\"cover.png\" />"
    u"</VerticalLayout>";

class ComposeTest : public testing::Test {
protected:
    void SetUp() override {
        SkinResources::Reset();
        ASSERT_TRUE(SkinResources::SetResourceZip(kts::test::MakeZip({
            {"bg.png", Gradient(kWidth, kHeight, 1)},
            {"a.png", Gradient(20, 20, 2)},
            {"a_hot.png", Gradient(20, 20, 3)},
            {"a_pushed.png", Gradient(20, 20, 4)},
            {"b.png", Gradient(40, 20, 5)},
            {"b_hot.png", Gradient(40, 20, 6)},
            {"cover.png", Gradient(20, 10, 7)},
        })));
    }
    void TearDown() override { SkinResources::Reset(); }

    // `window` holds the root element's attributes.
    static std::unique_ptr<SkinState> Build(const char16_t* window, const char16_t* body) {
        auto manager = std::make_unique<SkinState>();
        auto root = SkinUI::CDialogBuilder().Create(
            std::u16string(u"<Window ") + window + u">" + body + u"</Window>", u"", nullptr,
            manager.get());
        EXPECT_NE(root, nullptr);
        manager->AttachDialog(std::move(root));
        manager->GetRoot()->SetPos(UiRect{0, 0, kWidth, kHeight});
        return manager;
    }
    static void Paint(SkinState& manager, std::vector<uint8_t>& frame) {
        frame.resize(static_cast<size_t>(kWidth * kHeight * 4));
        BlockText text;
        manager.PaintChanges(SkinUI::MakeCanvas(frame.data(), kWidth, kHeight), &text);
    }
};

// What the mouse does to the buttons of kButtons, in steps.
struct Step {
    enum Kind { Move, Down, Up, Leave } kind;
    UiPoint at;
};

void Apply(SkinState& manager, const Step& step) {
    switch (step.kind) {
        case Step::Move:
            manager.OnMouseMove(step.at);
            break;
        case Step::Down:
            manager.OnButtonDown(step.at, false);
            break;
        case Step::Up:
            manager.OnButtonUp(step.at);
            break;
        case Step::Leave:
            manager.OnMouseLeave();
            break;
    }
}

TEST_F(ComposeTest, ButtonsRepaintedAloneGiveTheWholeCompositionsPixels) {
    struct Case {
        const char* what;
        const char16_t* window;
        const char16_t* body;
        std::vector<Step> steps;
    };
    const char16_t* fixed = u"size=\"120,60\" mininfo=\"120,60\" maxinfo=\"120,60\"";
    const Case cases[] = {
        {"hot", fixed, kButtons, {{Step::Move, {15, 10}}}},
        {"hot, then left", fixed, kButtons, {{Step::Move, {15, 10}}, {Step::Leave, {}}}},
        {"pressed", fixed, kButtons, {{Step::Move, {15, 10}}, {Step::Down, {15, 10}}}},
        {"pressed, then released outside",
         fixed,
         kButtons,
         {{Step::Move, {15, 10}},
          {Step::Down, {15, 10}},
          {Step::Move, {100, 50}},
          {Step::Up, {100, 50}}}},
        {"from one button to the other (text colour too)",
         fixed,
         kButtons,
         {{Step::Move, {15, 10}}, {Step::Move, {60, 10}}}},
        {"a window that can be resized", u"", kButtons, {{Step::Move, {60, 10}}}},
        {"a button that another control covers", fixed, kCovered, {{Step::Move, {12, 7}}}},
    };
    for (const Case& c : cases) {
        // Composed once, then each step painted as a window paints it.
        std::unique_ptr<SkinState> kept = Build(c.window, c.body);
        std::vector<uint8_t> frame;
        Paint(*kept, frame);
        for (const Step& step : c.steps) {
            Apply(*kept, step);
            Paint(*kept, frame);
        }
        // The same state composed whole at once.
        std::unique_ptr<SkinState> whole = Build(c.window, c.body);
        for (const Step& step : c.steps) {
            Apply(*whole, step);
        }
        std::vector<uint8_t> expected;
        Paint(*whole, expected);
        EXPECT_EQ(frame, expected) << c.what;
    }
}

TEST_F(ComposeTest, OneSizeWindowKeepsItsButtonsImagesAndLetsTheRestGo) {
    std::unique_ptr<SkinState> manager = Build(u"mininfo=\"120,60\" maxinfo=\"120,60\"", kButtons);
    std::vector<uint8_t> frame;
    Paint(*manager, frame);
    // The background went; the buttons' normal images stay.
    EXPECT_EQ(manager->DecodedImageCount(), 2u);
    manager->OnMouseMove(UiPoint{15, 10});
    Paint(*manager, frame);
    EXPECT_EQ(manager->DecodedImageCount(), 3u) << "a's hot image, decoded when first drawn";
    manager->OnMouseLeave();
    Paint(*manager, frame);
    EXPECT_EQ(manager->DecodedImageCount(), 3u) << "no background decoded for a repaint";

    // A change of layout composes the frame again, from the background
    // decoded anew, which then goes again.
    static_cast<CControlUI*>(manager->FindControl(u"b"))->SetVisible(false);
    std::vector<uint8_t> recomposed = frame;
    Paint(*manager, recomposed);
    EXPECT_EQ(manager->DecodedImageCount(), 3u);
    EXPECT_NE(recomposed, frame) << "b is gone";
    std::unique_ptr<SkinState> whole = Build(u"mininfo=\"120,60\" maxinfo=\"120,60\"", kButtons);
    static_cast<CControlUI*>(whole->FindControl(u"b"))->SetVisible(false);
    std::vector<uint8_t> expected;
    Paint(*whole, expected);
    EXPECT_EQ(recomposed, expected);
}

TEST_F(ComposeTest, ResizableWindowKeepsEveryImage) {
    std::unique_ptr<SkinState> manager = Build(u"mininfo=\"120,60\"", kButtons);
    std::vector<uint8_t> frame;
    Paint(*manager, frame);
    EXPECT_EQ(manager->DecodedImageCount(), 3u) << "the background and both normal images";
    // Another size composes the frame whole again.
    manager->GetRoot()->SetPos(UiRect{0, 0, kWidth, kHeight - 10});
    std::vector<uint8_t> smaller = frame;
    Paint(*manager, smaller);
    EXPECT_NE(smaller, frame);
}

TEST_F(ComposeTest, AMovedButtonIsComposedAgain) {
    const char16_t* fixed = u"mininfo=\"120,60\" maxinfo=\"120,60\"";
    std::unique_ptr<SkinState> manager = Build(fixed, kButtons);
    std::vector<uint8_t> frame;
    Paint(*manager, frame);
    CButtonUI* a = static_cast<CButtonUI*>(manager->FindControl(u"a"));
    a->SetPos(UiRect{70, 30, 90, 50});
    Paint(*manager, frame);

    std::unique_ptr<SkinState> whole = Build(fixed, kButtons);
    std::vector<uint8_t> first;
    Paint(*whole, first);
    static_cast<CButtonUI*>(whole->FindControl(u"a"))->SetPos(UiRect{70, 30, 90, 50});
    std::vector<uint8_t> expected;
    Paint(*whole, expected);
    EXPECT_EQ(frame, expected);
}

}  // namespace
