// Buttons following the mouse and keys through the manager's event routing:
// hot, pushed, captured, "click" only when released inside, keys, and
// controls whose mouse is off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::SkinState;
using SkinUI::UiPoint;

// Records each notification as its type and sender, in the order the manager sends them, so a test
// can count clicks per control.
struct Recorder : SkinUI::INotifyUI {
    std::vector<std::pair<std::u16string, CControlUI*>> seen;
    void Notify(SkinUI::TNotifyUI& msg) override { seen.emplace_back(msg.type, msg.sender); }
};

// Two buttons side by side in a 200 x 100 window, one disabled, and a
// button whose mouse is off over a plain control.
class ButtonTest : public testing::Test {
protected:
    void SetUp() override {
        recorder.seen.clear();
        // The root layout splits the 200-pixel width into four 50-wide columns: a covers 0 to 50,
        // b 50 to 100, the disabled button 100 to 150, and the band layout holding the mouse-off
        // button 150 to 200.
        auto root = SkinUI::CDialogBuilder().Create(
            u"<Window><HorizontalLayout name=\"root\">"
            u"<Button name=\"a\" width=\"50\" /><Button name=\"b\" width=\"50\" />"
            u"<Button name=\"off\" width=\"50\" enabled=\"false\" />"
            u"<HorizontalLayout name=\"band\"><Button name=\"mute\" mouse=\"false\" "
            u"/></HorizontalLayout>"
            u"</HorizontalLayout></Window>",
            u"", nullptr, &manager);
        ASSERT_NE(root, nullptr);
        manager.AttachDialog(std::move(root));
        // The root gets its area only after the tree is attached, and the point constants below
        // depend on this 200 by 100 rectangle.
        manager.GetRoot()->SetPos(SkinUI::UiRect{0, 0, 200, 100});
        manager.AddNotifier(&recorder);
        a = static_cast<CButtonUI*>(manager.FindControl(u"a"));
        b = static_cast<CButtonUI*>(manager.FindControl(u"b"));
    }
    // Counts only "click" notifications from the given sender and ignores every other type.
    size_t Clicks(CControlUI* sender) const {
        size_t n = 0;
        for (const auto& [type, who] : recorder.seen) {
            n += type == u"click" && who == sender;
        }
        return n;
    }

    SkinState manager;
    Recorder recorder;
    CButtonUI* a = nullptr;
    CButtonUI* b = nullptr;
};

// Each point sits mid-height in the middle of one 50-wide column, for example 25 in a and 175 in
// band; kOutside lies beyond the window on both axes.
constexpr UiPoint kInA{25, 50};
constexpr UiPoint kInB{75, 50};
constexpr UiPoint kInOff{125, 50};
constexpr UiPoint kInBand{175, 50};
constexpr UiPoint kOutside{500, 500};

TEST_F(ButtonTest, HotFollowsTheMouse) {
    manager.OnMouseMove(kInA);
    EXPECT_EQ(a->GetState() & CButtonUI::kHot, CButtonUI::kHot);
    manager.OnMouseMove(kInB);
    EXPECT_EQ(a->GetState() & CButtonUI::kHot, 0u);
    EXPECT_EQ(b->GetState() & CButtonUI::kHot, CButtonUI::kHot);
    manager.OnMouseLeave();
    EXPECT_EQ(b->GetState() & CButtonUI::kHot, 0u);
    EXPECT_EQ(manager.GetHover(), nullptr);
    // The hand cursor is decided by point, not by hover. In the mute button's column the arrow is
    // shown because hits there go to the band layout.
    EXPECT_TRUE(manager.WantsHandCursor(kInA));
    EXPECT_FALSE(manager.WantsHandCursor(kInOff)) << "a disabled button keeps the arrow";
    EXPECT_FALSE(manager.WantsHandCursor(kInBand));
}

TEST_F(ButtonTest, ClickOnlyWhenReleasedInside) {
    struct Step {
        enum { Move, Down, Up } what;
        UiPoint pt;
        uint32_t stateOfA;
    };
    // held is what a press on a adds. In the cases below a stays hot while captured, even outside
    // its area, and only kPushed comes and goes with the pointer's position.
    const uint32_t hot = CButtonUI::kHot;
    const uint32_t held = CButtonUI::kPushed | CButtonUI::kCaptured;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        size_t clicks;
    };
    const Case cases[] = {
        {"pressed and released inside",
         {{Step::Move, kInA, hot}, {Step::Down, kInA, hot | held}, {Step::Up, kInA, hot}},
         1},
        {"dragged out and released outside",
         {{Step::Move, kInA, hot},
          {Step::Down, kInA, hot | held},
          {Step::Move, kInB, hot | CButtonUI::kCaptured},
          {Step::Up, kInB, hot}},
         0},
        {"dragged out and back in",
         {{Step::Down, kInA, held | hot},
          {Step::Move, kOutside, hot | CButtonUI::kCaptured},
          {Step::Move, kInA, hot | held},
          {Step::Up, kInA, hot}},
         1},
    };
    // SetUp runs again for each case so every case starts from a fresh tree and an empty record.
    // The move into a then makes a hot before the first step, which the third case relies on
    // because it begins with a press.
    for (const Case& c : cases) {
        SetUp();
        manager.OnMouseMove(kInA);
        for (const Step& step : c.steps) {
            switch (step.what) {
                case Step::Move:
                    manager.OnMouseMove(step.pt);
                    break;
                case Step::Down:
                    manager.OnButtonDown(step.pt, false);
                    break;
                case Step::Up:
                    manager.OnButtonUp(step.pt);
                    break;
            }
            // kFocused is masked out because the press and release can also give a the focus, and
            // the listed states leave it out.
            EXPECT_EQ(a->GetState() & ~CButtonUI::kFocused, step.stateOfA) << c.what;
        }
        EXPECT_EQ(Clicks(a), c.clicks) << c.what;
        // In the second case the release happens over b, but b must not be clicked, because the
        // captured a receives the release.
        EXPECT_EQ(Clicks(b), 0u) << c.what << ": the button under the release is not clicked";
    }
}

TEST_F(ButtonTest, LostCaptureReleasesWithoutClick) {
    manager.OnButtonDown(kInA, false);
    EXPECT_NE(a->GetState() & CButtonUI::kPushed, 0u);
    // Losing the capture in the middle of a press clears both kPushed and kCaptured and sends no
    // click.
    manager.OnCaptureLost();
    EXPECT_EQ(a->GetState() & (CButtonUI::kPushed | CButtonUI::kCaptured), 0u);
    EXPECT_EQ(Clicks(a), 0u);
}

TEST_F(ButtonTest, DoubleClickPushesLikeAPress) {
    // The true argument marks the press as a double click. It pushes the button like a plain
    // press, and the release clicks once.
    manager.OnButtonDown(kInA, true);
    EXPECT_NE(a->GetState() & CButtonUI::kPushed, 0u);
    manager.OnButtonUp(kInA);
    EXPECT_EQ(Clicks(a), 1u);
}

TEST_F(ButtonTest, KeysActivateTheFocusedButton) {
    // With no focused control the key is not handled, so OnKeyDown returns false.
    EXPECT_FALSE(manager.OnKeyDown(SkinUI::kKeySpace)) << "nothing has the focus yet";
    manager.OnButtonDown(kInA, false);
    manager.OnButtonUp(kInA);
    ASSERT_EQ(manager.GetFocus(), a);
    EXPECT_TRUE(a->IsFocused());
    // Space and Enter each click the focused button and the third key adds nothing, so the total
    // is the mouse click plus two.
    for (uint32_t key : {SkinUI::kKeySpace, SkinUI::kKeyReturn, 0x41u}) {
        manager.OnKeyDown(key);
    }
    EXPECT_EQ(Clicks(a), 3u) << "the click, then Space and Enter";
}

TEST_F(ButtonTest, DisabledAndMouseOffControlsStayCold) {
    // Moving, pressing and releasing over the disabled button leave it neither hot nor pushed, and
    // no click is sent.
    manager.OnMouseMove(kInOff);
    manager.OnButtonDown(kInOff, false);
    manager.OnButtonUp(kInOff);
    auto* off = static_cast<CButtonUI*>(manager.FindControl(u"off"));
    EXPECT_EQ(off->GetState() & (CButtonUI::kHot | CButtonUI::kPushed), 0u);
    EXPECT_EQ(Clicks(off), 0u);

    // The mouse-off button passes everything to its parent layout.
    auto* mute = static_cast<CButtonUI*>(manager.FindControl(u"mute"));
    // Hover lands on band, the layout holding mute, because mute takes no mouse input. mute's
    // state then stays zero through the press and release.
    manager.OnMouseMove(kInBand);
    EXPECT_EQ(manager.GetHover(), manager.FindControl(u"band"));
    manager.OnButtonDown(kInBand, false);
    manager.OnButtonUp(kInBand);
    EXPECT_EQ(mute->GetState(), 0u);
    EXPECT_EQ(Clicks(mute), 0u);
}

TEST_F(ButtonTest, ControlsGoingAwayAreForgotten) {
    manager.OnMouseMove(kInA);
    manager.OnButtonDown(kInA, false);
    EXPECT_EQ(manager.GetCapture(), a);
    // Detaching the tree must clear hover, capture and focus, which all pointed at a, so later
    // events reach no control that is no longer attached.
    manager.AttachDialog(nullptr);
    EXPECT_EQ(manager.GetHover(), nullptr);
    EXPECT_EQ(manager.GetCapture(), nullptr);
    EXPECT_EQ(manager.GetFocus(), nullptr);
    manager.OnButtonUp(kInA);
    manager.OnMouseMove(kInB);
    // The record is checked as a whole, so neither the earlier move and press nor the events after
    // the detach may have sent any notification.
    EXPECT_TRUE(recorder.seen.empty());
}

}  // namespace
