// Placing children: vertical and horizontal layouts, paddings, clamps,
// floating controls, and the control under a point.
#include <gtest/gtest.h>

#include <memory>

#include "ui/attributes.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::CControlUI;
using SkinUI::SkinState;
using SkinUI::UiPoint;
using SkinUI::UiRect;

// Builds markup into a manager and lays the root out in a client area.
struct Laid {
    // Takes ownership of the root moved in by the constructor; FindControl by name or by point
    // searches that tree.
    SkinState manager;

    // Attaches before positioning, so SetPos lays out a tree that already belongs to the manager;
    // the GetRoot check keeps SetPos from being called through a null root when the build failed.
    Laid(std::u16string_view markup, UiRect client) {
        SkinUI::CDialogBuilder builder;
        std::unique_ptr<CControlUI> root = builder.Create(markup, u"", nullptr, &manager);
        // Only the length of the builder's last error message is streamed, which shows whether any
        // message was set.
        EXPECT_NE(root, nullptr) << builder.GetMarkup().GetLastErrorMessage().size();
        manager.AttachDialog(std::move(root));
        if (manager.GetRoot() != nullptr) {
            manager.GetRoot()->SetPos(client);
        }
    }
    // Records a failure and returns an empty rect when no control has the name, so a wrong name
    // fails the test instead of dereferencing null.
    UiRect Pos(std::u16string_view name) const {
        CControlUI* c = manager.FindControl(name);
        EXPECT_NE(c, nullptr) << "no control named so";
        return c != nullptr ? c->GetPos() : UiRect{};
    }
};

// The two fixed heights add up to 812 in an 800-high client; b keeps its 545 and ends at 812,
// below the client's bottom edge.
TEST(Layout, FixedHeightsAreNotShrunkWhenTheyOverflow) {
    Laid l(
        u"<Window><VerticalLayout><HorizontalLayout name=\"a\" height=\"267\" />"
        u"<HorizontalLayout name=\"b\" height=\"545\" /></VerticalLayout></Window>",
        UiRect{0, 0, 1280, 800});
    EXPECT_EQ(l.Pos(u"a"), (UiRect{0, 0, 1280, 267}));
    EXPECT_EQ(l.Pos(u"b"), (UiRect{0, 267, 1280, 812}));
}

TEST(Layout, AdjustableChildrenShareTheRestAndTheLastTakesTheRemainder) {
    struct Case {
        const char16_t* markup;
        UiRect a, b, c;
    };
    // Every case runs in a 50 by 101 client. With child padding 5, 101 - 30 - 2 * 5 = 61 gives b
    // 30 and c the remaining 31. In the inset case the room is 48 by 100; a's step is its top
    // padding 5 plus 30, b takes 32, half of the remaining 65, and c stops at 10. In the last case
    // a's minimum 80 exceeds its share of 71, so b is left empty and c ends at 110.
    const Case cases[] = {
        // 101 - 30 = 71 split in two: 35, then the remaining 36.
        {u"<VerticalLayout><Control name=\"a\" height=\"30\" /><Control name=\"b\" />"
         u"<Control name=\"c\" /></VerticalLayout>",
         {0, 0, 50, 30},
         {0, 30, 50, 65},
         {0, 65, 50, 101}},
        // The fixed child last: the adjustable ones still leave it its room.
        {u"<VerticalLayout><Control name=\"a\" /><Control name=\"b\" />"
         u"<Control name=\"c\" height=\"30\" /></VerticalLayout>",
         {0, 0, 50, 35},
         {0, 35, 50, 71},
         {0, 71, 50, 101}},
        // Child padding between neighbours comes off the shared room.
        {u"<VerticalLayout childpadding=\"5\"><Control name=\"a\" height=\"30\" /><Control "
         u"name=\"b\" />"
         u"<Control name=\"c\" /></VerticalLayout>",
         {0, 0, 50, 30},
         {0, 35, 50, 65},
         {0, 70, 50, 101}},
        // Paddings lie inside the child's step and the inset shrinks the room;
        // a maximum height on the last adjustable child leaves room unused.
        {u"<VerticalLayout inset=\"1,1,1,0\"><Control name=\"a\" height=\"30\" padding=\"2,5,3,0\" "
         u"/>"
         u"<Control name=\"b\" /><Control name=\"c\" maxheight=\"10\" /></VerticalLayout>",
         {3, 6, 46, 36},
         {1, 36, 49, 68},
         {1, 68, 49, 78}},
        // A minimum height wins over the share.
        {u"<VerticalLayout><Control name=\"a\" minheight=\"80\" /><Control name=\"b\" />"
         u"<Control name=\"c\" height=\"30\" /></VerticalLayout>",
         {0, 0, 50, 80},
         {0, 80, 50, 80},
         {0, 80, 50, 110}},
    };
    for (const Case& c : cases) {
        // Each case wraps its fragment in a Window and gets a fresh manager, so no state carries
        // between cases.
        Laid l(std::u16string(u"<Window>") + c.markup + u"</Window>", UiRect{0, 0, 50, 101});
        EXPECT_EQ(l.Pos(u"a"), c.a);
        EXPECT_EQ(l.Pos(u"b"), c.b);
        EXPECT_EQ(l.Pos(u"c"), c.c);
    }
}

TEST(Layout, HorizontalLayoutSwapsTheAxes) {
    Laid l(
        u"<Window><HorizontalLayout inset=\"3,5,0,3\" childpadding=\"2\">"
        u"<Button name=\"title\" maxwidth=\"100\" /><Control name=\"rest\" />"
        u"<Control name=\"fixed\" width=\"40\" height=\"10\" padding=\"0,4,0,0\" />"
        u"</HorizontalLayout></Window>",
        UiRect{0, 0, 300, 27});
    // (300 - 3 - 40 - 2 * 2) / 2 = 126 each, but the title stops at 100;
    // the last adjustable control takes what the others left.
    EXPECT_EQ(l.Pos(u"title"), (UiRect{3, 5, 103, 24}));
    // 253 minus the title's 100 leaves 153 for rest, from 105 (103 plus the child padding 2) to
    // 258.
    EXPECT_EQ(l.Pos(u"rest"), (UiRect{105, 5, 258, 24}));
    // Fixed starts after another child padding of 2; its top padding 4 moves it down to 9, and its
    // height 10 is kept rather than stretched to the band's 19.
    EXPECT_EQ(l.Pos(u"fixed"), (UiRect{260, 9, 300, 19}));
}

TEST(Layout, FloatingControlsKeepTheirPosRelativeToTheParent) {
    const char16_t* markup =
        u"<Window><VerticalLayout><Control height=\"40\" />"
        u"<HorizontalLayout name=\"band\" height=\"60\"><Control />"
        u"<HorizontalLayout name=\"buttons\" width=\"219\">"
        u"<Button name=\"close\" float=\"true\" pos=\"189,3,216,26\" />"
        u"</HorizontalLayout></HorizontalLayout>"
        u"<Button name=\"free\" float=\"true\" pos=\"1066,106,1107,119\" />"
        u"<Button name=\"frac\" float=\"0.5,0.5,0.5,0.5\" pos=\"-10,-5,10,5\" />"
        u"</VerticalLayout></Window>";
    // Two widths show that a floating control inside the right-aligned buttons moves with its
    // parent, while one placed directly in the root layout stays where it is.
    for (int width : {1366, 1920}) {
        Laid l(markup, UiRect{0, 0, width, 768});
        // buttons is the 219-wide fixed child after an adjustable Control, so it sits at the
        // band's right edge; the band lies at 40..100, below the 40-high first Control.
        const int right = width - 219;
        EXPECT_EQ(l.Pos(u"buttons"), (UiRect{right, 40, width, 100}));
        EXPECT_EQ(l.Pos(u"close"), (UiRect{right + 189, 43, right + 216, 66}));
        EXPECT_EQ(l.Pos(u"free"), (UiRect{1066, 106, 1107, 119}));
        // Float fractions of 0.5 anchor each edge at the middle of the parent, 384 down a 768-high
        // client, and pos offsets from there. At width 1366 that gives 673..693 across and
        // 379..389 down.
        EXPECT_EQ(l.Pos(u"frac"), (UiRect{width / 2 - 10, 384 - 5, width / 2 + 10, 384 + 5}));
    }
}

TEST(Layout, InvisibleChildrenTakeNoRoom) {
    Laid l(
        u"<Window><VerticalLayout><Control name=\"a\" height=\"10\" visible=\"false\" />"
        u"<Control name=\"b\" /></VerticalLayout></Window>",
        UiRect{0, 0, 20, 50});
    // The hidden a takes no height, so b starts at 0 and fills all 50.
    EXPECT_EQ(l.Pos(u"b"), (UiRect{0, 0, 20, 50}));
}

TEST(Layout, ControlUnderAPoint) {
    Laid l(
        u"<Window><VerticalLayout name=\"root\"><HorizontalLayout name=\"band\" height=\"27\">"
        u"<Button name=\"mute\" width=\"50\" mouse=\"false\" /><Control name=\"label\" "
        u"width=\"50\" />"
        u"<Button name=\"btn\" float=\"true\" pos=\"60,0,80,20\" />"
        u"</HorizontalLayout></VerticalLayout></Window>",
        UiRect{0, 0, 200, 100});
    struct Case {
        UiPoint point;
        const char16_t* name;
    };
    // The band covers y 0..27. mute spans x 0..50, label spans 50..100, and the floating btn
    // covers 60..80 over the label. The point 150,50 lies below the band, so only the root holds
    // it.
    const Case cases[] = {
        {{10, 10}, u"band"},  // a control whose mouse is off gives way to its parent
        {{70, 10}, u"btn"},   // a floating button lies on top of the label
        {{55, 10}, u"label"},
        {{150, 50}, u"root"},
    };
    for (const Case& c : cases) {
        CControlUI* found = l.manager.FindControl(c.point);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetName(), c.name);
    }
    EXPECT_EQ(l.manager.FindControl(UiPoint{300, 10}), nullptr) << "outside the window";
}

TEST(Layout, AttributeValues) {
    EXPECT_EQ(SkinUI::ParseRectValue(u"1066,106,1107,119"), (UiRect{1066, 106, 1107, 119}));
    EXPECT_EQ(SkinUI::ParseRectValue(u"1,2"), (UiRect{1, 2, 0, 0}));
    EXPECT_EQ(SkinUI::ParseRectValue(u""), (UiRect{}));
    EXPECT_EQ(SkinUI::ParseColorValue(u"#FF3A4252"), 0xFF3A4252u);
    // Six hex digits leave the top byte 0 instead of filling it with FF.
    EXPECT_EQ(SkinUI::ParseColorValue(u"#ffffff"), 0x00FFFFFFu);
    EXPECT_EQ(SkinUI::ParseColorValue(u"xFF000000"), 0xFF000000u)
        << "the first character is skipped";
    EXPECT_EQ(SkinUI::ParseColorValue(u""), 0u);
}

}  // namespace
