// Painting controls into a pixel buffer: the order of the steps, button
// state images, text colours, clipping of children, and images that cannot
// be loaded being forgotten.
#include <gtest/gtest.h>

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
using SkinUI::SkinResources;
using SkinUI::SkinState;
using SkinUI::UiPoint;
using SkinUI::UiRect;

// 2 x 2 images of one colour (0xRRGGBBAA).
std::string Solid(uint32_t rgba) { return kts::test::Png({rgba, rgba, rgba, rgba}, 2); }

struct TextCall {
    std::u16string text;
    UiRect rect;
    uint32_t argb;
    uint32_t style;
};

struct RecordingText : SkinUI::ITextPainter {
    std::vector<TextCall> calls;
    void DrawString(const SkinUI::Canvas&, const UiRect& rect, std::u16string_view text,
                    uint32_t argb, int32_t, uint32_t style) override {
        calls.push_back({std::u16string(text), rect, argb, style});
    }
};

int g_resourceReads = 0;

class PaintTest : public testing::Test {
protected:
    static constexpr int32_t kWidth = 100;
    static constexpr int32_t kHeight = 50;

    void SetUp() override {
        SkinResources::Reset();
        ASSERT_TRUE(SkinResources::SetResourceZip(kts::test::MakeZip({
            {"red.png", Solid(0xFF0000FF)},
            {"green.png", Solid(0x00FF00FF)},
            {"blue.png", Solid(0x0000FFFF)},
            {"clear.png", Solid(0xFFFFFF00)},
            {"half.png", Solid(0x0000FF80)},
        })));
        g_resourceReads = 0;
        SkinResources::SetResourceLoader([](uint32_t, std::u16string_view, std::vector<uint8_t>&) {
            ++g_resourceReads;
            return false;
        });
    }
    void TearDown() override {
        SkinResources::SetResourceLoader(nullptr);
        SkinResources::Reset();
    }

    void Build(const char16_t* body) {
        manager = std::make_unique<SkinState>();
        auto root = SkinUI::CDialogBuilder().Create(
            std::u16string(u"<Window>") + body + u"</Window>", u"", nullptr, manager.get());
        ASSERT_NE(root, nullptr);
        manager->AttachDialog(std::move(root));
        manager->GetRoot()->SetPos(UiRect{0, 0, kWidth, kHeight});
    }
    void Paint(UiRect area = UiRect{0, 0, kWidth, kHeight}) {
        pixels.assign(static_cast<size_t>(kWidth * kHeight * 4), 0);
        SkinUI::PaintContext ctx{
            SkinUI::ClipTo(SkinUI::MakeCanvas(pixels.data(), kWidth, kHeight), area), area, &text};
        manager->GetRoot()->DoPaint(ctx);
    }
    // The pixel as 0xAARRGGBB (premultiplied).
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = &pixels[static_cast<size_t>((y * kWidth + x) * 4)];
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    CButtonUI* Button(const char16_t* name) {
        return static_cast<CButtonUI*>(manager->FindControl(name));
    }

    std::unique_ptr<SkinState> manager;
    std::vector<uint8_t> pixels;
    RecordingText text;
};

TEST_F(PaintTest, StepsPaintInOrderBackgroundImageBorder) {
    Build(
        u"<Control bkcolor=\"#FFFF0000\" bkimage=\"half.png\" bordersize=\"1\" "
        u"bordercolor=\"#FF00FF00\" />");
    Paint();
    EXPECT_EQ(At(0, 0), 0xFF00FF00u) << "the border comes last";
    EXPECT_EQ(At(99, 49), 0xFF00FF00u);
    // Half-transparent blue over opaque red.
    EXPECT_EQ(At(50, 25), 0xFF7F0080u);
}

TEST_F(PaintTest, ButtonImagesFollowTheState) {
    Build(
        u"<HorizontalLayout>"
        u"<Button name=\"full\" width=\"50\" normalimage=\"red.png\" hotimage=\"green.png\" "
        u"pushedimage=\"blue.png\" />"
        u"<Button name=\"plain\" width=\"50\" normalimage=\"red.png\" disabledimage=\"blue.png\" />"
        u"</HorizontalLayout>");
    struct Step {
        void (*act)(SkinState&);
        uint32_t full;
        uint32_t plain;
        const char* what;
    };
    const Step steps[] = {
        {[](SkinState&) {}, 0xFFFF0000, 0xFFFF0000, "both normal"},
        {[](SkinState& m) {
             m.OnMouseMove(UiPoint{10, 10});
         },
         0xFF00FF00, 0xFFFF0000, "hot"},
        {[](SkinState& m) {
             m.OnButtonDown(UiPoint{10, 10}, false);
         },
         0xFF0000FF, 0xFFFF0000, "pushed"},
        {[](SkinState& m) {
             m.OnMouseMove(UiPoint{60, 10});
         },
         0xFF00FF00, 0xFFFF0000, "held outside"},
        {[](SkinState& m) {
             m.OnButtonUp(UiPoint{60, 10});
         },
         0xFF00FF00, 0xFFFF0000, "released outside"},
        {[](SkinState& m) {
             m.OnMouseMove(UiPoint{60, 10});
             m.OnMouseMove(UiPoint{61, 10});
         },
         0xFFFF0000, 0xFFFF0000, "a button with no hot image stays normal while hot"},
        {[](SkinState& m) {
             m.OnButtonDown(UiPoint{60, 10}, false);
         },
         0xFFFF0000, 0xFFFF0000, "no pushed image: the normal one"},
    };
    for (const Step& step : steps) {
        step.act(*manager);
        Paint();
        EXPECT_EQ(At(25, 25), step.full) << step.what;
        EXPECT_EQ(At(75, 25), step.plain) << step.what;
    }
    manager->OnButtonUp(UiPoint{60, 10});
    Button(u"plain")->SetAttribute(u"enabled", u"false");
    Paint();
    EXPECT_EQ(At(75, 25), 0xFF0000FFu) << "disabled image";
}

TEST_F(PaintTest, HotBackgroundAndForeImages) {
    Build(
        u"<HorizontalLayout>"
        u"<Button name=\"a\" width=\"50\" normalimage=\"red.png\" hotbkcolor=\"#FF0000FF\" />"
        u"<Button name=\"b\" width=\"50\" normalimage=\"red.png\" foreimage=\"file='half.png' "
        u"dest='0,0,10,10'\" "
        u"hotforeimage=\"green.png\" hotbkcolor=\"#FF0000FF\" />"
        u"</HorizontalLayout>");
    Paint();
    EXPECT_EQ(At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(At(55, 5), 0xFF7F0080u) << "the fore image lies over the normal one";
    EXPECT_EQ(At(75, 25), 0xFFFF0000u) << "only inside its dest";
    manager->OnMouseMove(UiPoint{5, 5});
    Paint();
    EXPECT_EQ(At(5, 5), 0xFF0000FFu) << "hot with no hot image: the hot background colour";
    manager->OnMouseMove(UiPoint{55, 5});
    Paint();
    EXPECT_EQ(At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(At(75, 25), 0xFF00FF00u) << "a hot fore image wins over the hot background";
}

TEST_F(PaintTest, MissingImagesDrawNothingAndAreForgotten) {
    Build(
        u"<HorizontalLayout>"
        u"<Button name=\"gone\" width=\"50\" normalimage=\"absent.png\" />"
        u"<Button name=\"res\" width=\"50\" normalimage=\"res='7' restype='PNG'\" />"
        u"</HorizontalLayout>");
    Paint();
    EXPECT_EQ(At(25, 25), 0u);
    EXPECT_EQ(At(75, 25), 0u);
    EXPECT_EQ(g_resourceReads, 1);
    EXPECT_TRUE(Button(u"gone")->GetNormalImage().empty()) << "the description is forgotten";
    EXPECT_TRUE(Button(u"res")->GetNormalImage().empty());
    Paint();
    Paint();
    EXPECT_EQ(g_resourceReads, 1) << "never looked up again";
}

TEST_F(PaintTest, ImagesAreDecodedOnceAndShared) {
    Build(
        u"<HorizontalLayout><Control width=\"50\" bkimage=\"red.png\" /><Control "
        u"bkimage=\"red.png\" />"
        u"</HorizontalLayout>");
    const SkinState::LoadedImage* first = manager->LoadSkinImage(u"red.png");
    const SkinState::LoadedImage* again = manager->LoadSkinImage(u"file='red.png' fade='128'");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(first->pixels, again->pixels);
    EXPECT_EQ(again->description.fade, 128);
    EXPECT_EQ(manager->LoadSkinImage(u"red.png"), first);
    EXPECT_EQ(manager->LoadSkinImage(u"file='nothere.png'"), nullptr);
}

TEST_F(PaintTest, ChildrenAreClippedToTheContainer) {
    Build(
        u"<HorizontalLayout inset=\"10,10,10,10\" bkcolor=\"#FF0000FF\">"
        u"<Control width=\"200\" bkimage=\"red.png\" />"
        u"<Control float=\"true\" pos=\"-5,-5,5,5\" bkimage=\"green.png\" />"
        u"</HorizontalLayout>");
    Paint();
    EXPECT_EQ(At(50, 25), 0xFFFF0000u) << "inside the work area";
    EXPECT_EQ(At(95, 25), 0xFF0000FFu) << "an ordinary child stops at the inset";
    EXPECT_EQ(At(2, 2), 0xFF00FF00u) << "a floating child reaches the container's edge";
    // Painting part of the window leaves the rest alone.
    Paint(UiRect{40, 0, 60, 50});
    EXPECT_EQ(At(50, 25), 0xFFFF0000u);
    EXPECT_EQ(At(20, 25), 0u);
}

TEST_F(PaintTest, ButtonTextColourFollowsTheState) {
    Build(
        u"<HorizontalLayout>"
        u"<Button name=\"a\" width=\"50\" text=\"刷新\" textcolor=\"#ffffff\" "
        u"hottextcolor=\"#FFFF0000\" "
        u"textpadding=\"2,3,4,5\" />"
        u"<Button name=\"b\" width=\"50\" text=\"B\" enabled=\"false\" />"
        u"<Button name=\"c\" text=\"\" />"
        u"</HorizontalLayout>");
    Paint();
    ASSERT_EQ(text.calls.size(), 2u) << "a button without text draws none";
    EXPECT_EQ(text.calls[0].text, u"刷新");
    EXPECT_EQ(text.calls[0].argb, 0xFFFFFFFFu) << "#ffffff is opaque white";
    EXPECT_EQ(text.calls[0].rect, (UiRect{2, 3, 46, 45}));
    EXPECT_EQ(text.calls[0].style,
              SkinUI::kTextSingleLine | SkinUI::kTextVCenter | SkinUI::kTextCenter);
    EXPECT_EQ(text.calls[1].argb, manager->Window().disabledFontColor | 0xFF000000u)
        << "disabled colour";
    text.calls.clear();
    manager->OnMouseMove(UiPoint{10, 10});
    Paint();
    EXPECT_EQ(text.calls[0].argb, 0xFFFF0000u) << "hot text colour";
}

TEST_F(PaintTest, FramePaintStartsTransparentOnlyInsideTheDirtyArea) {
    manager = std::make_unique<SkinState>();
    manager->AttachDialog(SkinUI::CDialogBuilder().Create(
        u"<Window showdirty=\"true\"><Control bkimage=\"half.png\" /></Window>", u"", nullptr,
        manager.get()));
    manager->GetRoot()->SetPos(UiRect{0, 0, kWidth, kHeight});
    struct Case {
        UiPoint at;
        uint32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {{5, 5}, 0xFFFFFFFFu, "outside the dirty area: untouched"},
        {{10, 10}, 0xFFFF0000u, "the dirty area's edge is framed"},
        {{29, 19}, 0xFFFF0000u, "its last pixel too"},
        {{15, 15}, 0x80000080u, "inside: the image over transparent black"},
        {{30, 20}, 0xFFFFFFFFu, "past the dirty area: untouched"},
    };
    pixels.assign(static_cast<size_t>(kWidth * kHeight * 4), 0xFF);
    manager->PaintFrame(SkinUI::MakeCanvas(pixels.data(), kWidth, kHeight), UiRect{10, 10, 30, 20},
                        &text);
    for (const Case& c : cases) {
        EXPECT_EQ(At(c.at.x, c.at.y), c.expected) << c.what;
    }
}

}  // namespace
