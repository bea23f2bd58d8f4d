// Building a control tree from markup: resource elements, window settings,
// defaults, includes, unknown elements and the builder callback.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/render.h"
#include "ui/skin_resources.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::CControlUI;
using SkinUI::CDialogBuilder;
using SkinUI::SkinResources;
using SkinUI::SkinState;

// Skin files in a fresh folder, read as loose files.
class SkinFolder {
public:
    // The folder's name carries this object's address, so two folders alive at the same time get
    // different paths. Resources are reset before the path is set, so no zip or path left by an
    // earlier test is searched; the path is given with a trailing slash.
    SkinFolder() {
        dir_ = std::filesystem::temp_directory_path() /
               ("kts-builder-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
        SkinResources::Reset();
        SkinResources::SetResourcePath(kts::Utf8ToUtf16(dir_.string() + "/"));
    }
    // Resources are reset before the folder is removed, so nothing is left pointing into a deleted
    // folder.
    ~SkinFolder() {
        SkinResources::Reset();
        std::filesystem::remove_all(dir_);
    }
    // Binary mode writes the bytes exactly as given, including the UTF-8 byte order mark one test
    // writes. The stream is a temporary, so it is flushed and closed at the end of this statement,
    // before any build reads the file.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path dir_;
};

// Stands in for an application's builder callback. It records every element name it is asked
// about, in the order asked, and builds a button only for "Custom"; every other name gets null.
class RecordingCallback : public SkinUI::IDialogBuilderCallback {
public:
    // The names the builder passed to CreateControl, in call order.
    std::vector<std::u16string> asked;
    std::unique_ptr<CControlUI> CreateControl(std::u16string_view name) override {
        asked.emplace_back(name);
        if (name == u"Custom") {
            return std::make_unique<SkinUI::CButtonUI>();
        }
        return nullptr;
    }
};

// The Window element itself gives no control: the root is its first child. Child order follows the
// markup, and each child's parent points at the container that holds it.
TEST(DialogBuilder, BuildsTheTreeInOrder) {
    SkinState manager;
    CDialogBuilder builder;
    auto root = builder.Create(
        u"<Window><VerticalLayout name=\"root\"><HorizontalLayout name=\"top\">"
        u"<Button name=\"b1\" text=\"One\" /><Control name=\"c1\" />"
        u"</HorizontalLayout><vErTiCaLlAyOuT name=\"bottom\" /></VerticalLayout></Window>",
        u"", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetClass(), u"VerticalLayoutUI");
    auto* container = root->AsContainer();
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->GetCount(), 2u);
    EXPECT_EQ(container->GetItemAt(0)->GetName(), u"top");
    // The mixed-case "vErTiCaLlAyOuT" element builds the same class as "VerticalLayout".
    EXPECT_EQ(container->GetItemAt(1)->GetClass(), u"VerticalLayoutUI")
        << "element names ignore case";
    auto* top = container->GetItemAt(0)->AsContainer();
    ASSERT_EQ(top->GetCount(), 2u);
    EXPECT_EQ(top->GetItemAt(0)->GetClass(), u"ButtonUI");
    EXPECT_EQ(top->GetItemAt(0)->GetText(), u"One");
    EXPECT_EQ(top->GetItemAt(0)->GetParent(), top);

    // Names are looked up only after the tree is attached to the manager.
    manager.AttachDialog(std::move(root));
    for (const char16_t* name : {u"root", u"top", u"b1", u"c1", u"bottom"}) {
        EXPECT_NE(manager.FindControl(name), nullptr) << "found by name";
    }
    EXPECT_EQ(manager.FindControl(u"B1"), nullptr) << "names are exact";
}

// The window element and the attribute "Disabledfontcolor" are written in mixed case, and both are
// still read. The "bktrans" attribute is what sets perPixelAlpha.
TEST(DialogBuilder, WindowAttributesAndResources) {
    SkinState manager;
    CDialogBuilder builder;
    auto root = builder.Create(
        u"<wInDoW size=\"1366,768\" sizebox=\"6,6,6,6\" caption=\"0,0,0,27\" roundcorner=\"3,3\" "
        u"mininfo=\"1366,768\" maxinfo=\"1920,1080\" bktrans=\"true\" alpha=\"200\" "
        u"showdirty=\"true\" "
        u"defaultfontcolor=\"#FF112233\" Disabledfontcolor=\"#FF445566\">"
        u"<Font id=\"2\" name=\"Tahoma\" size=\"14\" bold=\"true\" default=\"true\" />"
        u"<Font name=\"NoId\" size=\"9\" />"
        u"<Image name=\"logo.png\" restype=\"PNG\" mask=\"#FF00FF00\" />"
        u"<Image restype=\"PNG\" />"
        u"<MultiLanguage id=\"7\" value=\"Seven\" />"
        u"<Default name=\"Button\" value=\"height=&quot;30&quot; textcolor=&quot;#FFFF0000&quot;\" "
        u"/>"
        u"<VerticalLayout><Button name=\"b\" height=\"20\" /></VerticalLayout></wInDoW>",
        u"", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    const SkinUI::WindowSkin& w = manager.Window();
    EXPECT_EQ(w.initSize, (SkinUI::UiSize{1366, 768}));
    EXPECT_EQ(w.sizeBox, (SkinUI::UiRect{6, 6, 6, 6}));
    EXPECT_EQ(w.caption, (SkinUI::UiRect{0, 0, 0, 27}));
    EXPECT_EQ(w.roundCorner, (SkinUI::UiSize{3, 3}));
    EXPECT_EQ(w.minInfo, (SkinUI::UiSize{1366, 768}));
    EXPECT_EQ(w.maxInfo, (SkinUI::UiSize{1920, 1080}));
    EXPECT_TRUE(w.perPixelAlpha);
    EXPECT_TRUE(w.showDirty);
    EXPECT_EQ(w.alpha, 200);
    EXPECT_EQ(w.defaultFontColor, 0xFF112233u);
    EXPECT_EQ(w.disabledFontColor, 0xFF445566u);

    // Font id 2 is also marked default, so DefaultFont() returns the same Tahoma settings.
    ASSERT_NE(manager.GetFont(2), nullptr);
    EXPECT_EQ(manager.GetFont(2)->name, u"Tahoma");
    EXPECT_EQ(manager.GetFont(2)->size, 14);
    EXPECT_TRUE(manager.GetFont(2)->bold);
    EXPECT_EQ(manager.DefaultFont().name, u"Tahoma");
    EXPECT_EQ(manager.Fonts().size(), 1u) << "a font without an id is not added";
    ASSERT_NE(manager.GetImage(u"logo.png"), nullptr);
    EXPECT_EQ(manager.GetImage(u"logo.png")->mask, 0xFF00FF00u);
    // GetMultiLanguageString is static, so the string read here is not tied to this manager.
    ASSERT_NE(SkinState::GetMultiLanguageString(7), nullptr);
    EXPECT_EQ(*SkinState::GetMultiLanguageString(7), u"Seven");

    // The default list comes first; the control's own attributes win.
    manager.AttachDialog(std::move(root));
    // Default height 30 is applied first, then the button's own height 20 replaces it. The text
    // colour appears only in the default, so 0xFFFF0000 stays.
    CControlUI* button = manager.FindControl(u"b");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetFixedHeight(), 20);
    EXPECT_EQ(button->GetTextColor(), 0xFFFF0000u);
}

// Only names the builder does not know reach the callback, in document order. "Mystery" gets null,
// so it is dropped with its child; the inner Button is never built, and is not offered to the
// callback either. The root keeps "custom" and "after": two children.
TEST(DialogBuilder, UnknownElementsGoToTheCallbackOrAreSkipped) {
    SkinState manager;
    RecordingCallback callback;
    CDialogBuilder builder;
    auto root = builder.Create(
        u"<Window><VerticalLayout><Custom name=\"custom\" /><Mystery name=\"m\"><Button "
        u"name=\"inner\" />"
        u"</Mystery><TreeNode /><Control name=\"after\" /></VerticalLayout></Window>",
        u"", &callback, &manager);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(callback.asked, (std::vector<std::u16string>{u"Custom", u"Mystery", u"TreeNode"}));
    manager.AttachDialog(std::move(root));
    ASSERT_NE(manager.FindControl(u"custom"), nullptr);
    EXPECT_EQ(manager.FindControl(u"custom")->GetClass(), u"ButtonUI");
    EXPECT_EQ(manager.FindControl(u"m"), nullptr);
    EXPECT_EQ(manager.FindControl(u"inner"), nullptr) << "children of a skipped element go too";
    EXPECT_NE(manager.FindControl(u"after"), nullptr);
    EXPECT_EQ(manager.GetRoot()->AsContainer()->GetCount(), 2u);
}

// row.xml starts with a UTF-8 byte order mark, which must not stop it being read. With count="3"
// its HorizontalLayout is built three times in a row. The missing file adds nothing and does not
// fail the build, so "last" is the fourth child.
TEST(DialogBuilder, IncludesBuildTheirSourceIntoTheParent) {
    SkinFolder folder;
    // What an included file builds are the children of its root element.
    folder.Write("row.xml",
                 "\xEF\xBB\xBF<Window><HorizontalLayout><Button name=\"row\" "
                 "/></HorizontalLayout></Window>");
    folder.Write(
        "self.xml",
        "<Window><VerticalLayout><Include source=\"self.xml\" /></VerticalLayout></Window>");
    SkinState manager;
    CDialogBuilder builder;
    auto root = builder.Create(
        u"<Window><VerticalLayout><Include source=\"row.xml\" count=\"3\" /><Include "
        u"source=\"missing.xml\" />"
        u"<Control name=\"last\" /></VerticalLayout></Window>",
        u"", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    auto* container = root->AsContainer();
    ASSERT_EQ(container->GetCount(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(container->GetItemAt(i)->GetClass(), u"HorizontalLayoutUI");
    }
    EXPECT_EQ(container->GetItemAt(3)->GetName(), u"last");

    // A skin that includes itself ends at the nesting limit.
    CDialogBuilder selfBuilder;
    // The first argument is a file name here, read from the folder, rather than markup text.
    auto self = selfBuilder.Create(u"self.xml", u"", nullptr, &manager);
    ASSERT_NE(self, nullptr);
    size_t depth = 0;
    // Follows the first child downward and counts each level that still has a child. Every node on
    // this chain is a VerticalLayout, so AsContainer() is not null.
    for (CControlUI* c = self.get(); c != nullptr && c->AsContainer()->GetCount() > 0;
         c = c->AsContainer()->GetItemAt(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, static_cast<size_t>(CDialogBuilder::kMaxIncludeDepth));
}

// Each case gets a fresh manager and builder. The builder keeps its markup parser, so the parser's
// last error message can be read after Create returns null. The last case is inline markup whose
// attribute value uses single quotes.
TEST(DialogBuilder, MarkupFailuresKeepTheirMessage) {
    SkinFolder folder;
    folder.Write("broken.xml", "<Window><VerticalLayout></verticallayout></Window>");
    folder.Write("empty.xml", "");
    struct Case {
        const char16_t* skin;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"broken.xml", u"Unmatched closing tag"},
        {u"empty.xml", u"File is empty"},
        {u"absent.xml", u"Error opening file"},
        {u"<Window attr='single'/>", u"Expected attribute value"},
    };
    for (const Case& c : cases) {
        SkinState manager;
        CDialogBuilder builder;
        EXPECT_EQ(builder.Create(c.skin, u"", nullptr, &manager), nullptr);
        EXPECT_EQ(builder.GetMarkup().GetLastErrorMessage(), c.message);
    }
}

// A skin named by a number plus a resource type goes to the loader as that id and type. This
// loader answers only id 200 with type "xml"; it refuses 201 and 70000, so both builds return
// null.
TEST(DialogBuilder, MarkupFromResourcesById) {
    SkinResources::SetResourceLoader(
        [](uint32_t id, std::u16string_view type, std::vector<uint8_t>& out) {
            if (id != 200 || type != u"xml") {
                return false;
            }
            const std::string text = "<Window><Control name=\"fromres\" /></Window>";
            out.assign(text.begin(), text.end());
            return true;
        });
    SkinState manager;
    CDialogBuilder builder;
    auto root = builder.Create(u"200", u"xml", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), u"fromres");
    EXPECT_EQ(CDialogBuilder().Create(u"201", u"xml", nullptr, &manager), nullptr);
    EXPECT_EQ(CDialogBuilder().Create(u"70000", u"xml", nullptr, &manager), nullptr);
    // The loader is cleared so that later tests do not see it.
    SkinResources::SetResourceLoader(nullptr);
}

// KTS_SKIN_ZIP is a build-supplied path to the packaged skins. The launcher is asked for
// "MAIN.XML" in upper case; its control positions are checked after the root is laid out at 1280
// by 800.
TEST(DialogBuilder, BuildsBothShippedSkins) {
    std::ifstream file(KTS_SKIN_ZIP, std::ios::binary);
    std::vector<uint8_t> zip((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    SkinResources::Reset();
    ASSERT_TRUE(SkinResources::SetResourceZip(std::move(zip)));

    SkinState launcher;
    auto root = CDialogBuilder().Create(u"MAIN.XML", u"", nullptr, &launcher);
    ASSERT_NE(root, nullptr) << "the name is found in any letter case";
    launcher.AttachDialog(std::move(root));
    launcher.GetRoot()->SetPos(SkinUI::UiRect{0, 0, 1280, 800});
    EXPECT_EQ(launcher.Window().initSize, (SkinUI::UiSize{1280, 800}));
    EXPECT_EQ(launcher.Window().caption, (SkinUI::UiRect{0, 0, 0, 800}));
    EXPECT_TRUE(launcher.Window().perPixelAlpha);
    struct Where {
        const char16_t* name;
        SkinUI::UiRect pos;
    };
    for (const Where& w :
         {Where{u"minibtn", {1066, 106, 1107, 119}}, Where{u"closebtn", {1124, 90, 1169, 131}},
          Where{u"clearbtn", {946, 132, 1032, 161}}}) {
        ASSERT_NE(launcher.FindControl(w.name), nullptr);
        EXPECT_EQ(launcher.FindControl(w.name)->GetPos(), w.pos);
    }

    SkinState game;
    root = CDialogBuilder().Create(u"game.xml", u"", nullptr, &game);
    ASSERT_NE(root, nullptr);
    game.AttachDialog(std::move(root));
    game.GetRoot()->SetPos(SkinUI::UiRect{0, 0, 1366, 768});
    EXPECT_EQ(game.Window().sizeBox, (SkinUI::UiRect{6, 6, 6, 6}));
    EXPECT_FALSE(game.Window().perPixelAlpha);
    // The expected left edge works out to 1366 - 219 + 189 = 1336 and the right to 1363.
    EXPECT_EQ(game.FindControl(u"closebtn")->GetPos(),
              (SkinUI::UiRect{1366 - 219 + 189, 3, 1366 - 219 + 216, 26}));
    EXPECT_FALSE(game.FindControl(u"charge")->IsVisible());
    EXPECT_EQ(game.FindControl(u"refreshbtn")->GetText(), u"刷新");
    EXPECT_FALSE(game.FindControl(u"gamename")->IsMouseEnabled());

    // The text buttons look the same under the mouse: the game window's
    // skin gives them no hot background.
    struct NoText : SkinUI::ITextPainter {
        void DrawString(const SkinUI::Canvas&, const SkinUI::UiRect&, std::u16string_view, uint32_t,
                        int32_t, uint32_t) override {}
    } noText;
    // Each call draws the whole tree into a fresh, zeroed, full-window buffer clipped to `area`.
    // Only that rectangle can change, so two calls compare just the control. The text painter
    // draws nothing, so only backgrounds count.
    auto paint = [&](SkinUI::UiRect area) {
        std::vector<uint8_t> pixels(size_t{1366} * 768 * 4, 0);
        SkinUI::PaintContext ctx{SkinUI::ClipTo(SkinUI::MakeCanvas(pixels.data(), 1366, 768), area),
                                 area, &noText};
        game.GetRoot()->DoPaint(ctx);
        return pixels;
    };
    for (const char16_t* name : {u"clearcachebtn", u"refreshbtn"}) {
        const SkinUI::UiRect pos = game.FindControl(name)->GetPos();
        const SkinUI::UiPoint inside{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
        // The mouse is first moved well away from the button, so the "normal" picture is taken
        // with the button not hot.
        game.OnMouseMove(SkinUI::UiPoint{700, 400});
        const std::vector<uint8_t> normal = paint(pos);
        game.OnMouseMove(inside);
        // Confirms that the point under the mouse really lands on this button, so the second paint
        // shows its hot state.
        ASSERT_EQ(game.FindControl(inside), game.FindControl(name));
        EXPECT_TRUE(paint(pos) == normal) << kts::Utf16ToUtf8(name) << " changes when hot";
    }
    auto* charge = static_cast<SkinUI::CButtonUI*>(game.FindControl(u"charge"));
    // "charge" is hidden in the skin. Laying the root out again after showing it gives the button
    // a position to paint at.
    charge->SetVisible(true);
    game.GetRoot()->SetPos(SkinUI::UiRect{0, 0, 1366, 768});
    const SkinUI::UiRect chargePos = charge->GetPos();
    game.OnMouseMove(SkinUI::UiPoint{700, 400});
    const std::vector<uint8_t> chargeNormal = paint(chargePos);
    game.OnMouseMove(SkinUI::UiPoint{chargePos.left + 5, chargePos.top + 5});
    EXPECT_TRUE(paint(chargePos) == chargeNormal) << "charge changes when hot";
    // Removes the shipped zip, so later tests start without it.
    SkinResources::Reset();
}

}  // namespace

namespace {

// One hundred thousand nested layouts must not make the builder fail: it stops at kMaxNesting
// levels and still returns a root. The count starts at 1 for the root itself.
TEST(DialogBuilder, DeepNestingStopsAtTheLimit) {
    std::u16string markup = u"<Window>";
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        markup += u"<VerticalLayout>";
    }
    for (int i = 0; i < depth; ++i) {
        markup += u"</VerticalLayout>";
    }
    markup += u"</Window>";
    SkinState manager;
    auto root = CDialogBuilder().Create(markup, u"", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    int levels = 1;
    for (CControlUI* c = root.get(); c->AsContainer()->GetCount() > 0;
         c = c->AsContainer()->GetItemAt(0)) {
        ++levels;
    }
    EXPECT_EQ(levels, CDialogBuilder::kMaxNesting);
}

// Includes of includes share one budget: a few lines that would multiply
// into 256^8 controls build at most the limit, and quickly.
TEST(DialogBuilder, IncludesCannotMultiplyPastTheBudget) {
    SkinFolder folder;
    // Each level.xml includes itself 256 times and adds one Control. Without a shared budget,
    // every level would multiply the count by 256.
    const std::string include =
        "<Window><Include source=\"level.xml\" count=\"256\" /><Control /></Window>";
    folder.Write("level.xml", include);
    SkinState manager;
    auto root = CDialogBuilder().Create(
        u"<Window><VerticalLayout><Include source=\"level.xml\" count=\"256\" />"
        u"</VerticalLayout></Window>",
        u"", nullptr, &manager);
    ASSERT_NE(root, nullptr);
    size_t built = 0;
    // The count uses an explicit stack rather than recursion, so even a very deep tree can be
    // walked. Every control is counted once, the root included.
    std::vector<CControlUI*> open = {root.get()};
    while (!open.empty()) {
        CControlUI* c = open.back();
        open.pop_back();
        ++built;
        if (auto* container = c->AsContainer()) {
            for (size_t i = 0; i < container->GetCount(); ++i) {
                open.push_back(container->GetItemAt(i));
            }
        }
    }
    // More than the root was built, yet no more than kMaxElements in total.
    EXPECT_GT(built, 1u);
    EXPECT_LE(built, CDialogBuilder::kMaxElements);

    // Nesting counts across includes: an include deep in the tree starts
    // where it stands, not at the top again.
    folder.Write("deep.xml",
                 "<Window><VerticalLayout><Include source=\"deep.xml\" />"
                 "</VerticalLayout></Window>");
    // The include sits kMaxNesting - 3 levels down, and deep.xml keeps adding a level each time it
    // includes itself. The whole chain must still end within kMaxNesting.
    std::u16string markup = u"<Window>";
    for (int i = 0; i < CDialogBuilder::kMaxNesting - 3; ++i) {
        markup += u"<VerticalLayout>";
    }
    markup += u"<Include source=\"deep.xml\" />";
    for (int i = 0; i < CDialogBuilder::kMaxNesting - 3; ++i) {
        markup += u"</VerticalLayout>";
    }
    markup += u"</Window>";
    auto deep = CDialogBuilder().Create(markup, u"", nullptr, &manager);
    ASSERT_NE(deep, nullptr);
    int levels = 1;
    for (CControlUI* c = deep.get(); c->AsContainer()->GetCount() > 0;
         c = c->AsContainer()->GetItemAt(0)) {
        ++levels;
    }
    EXPECT_LE(levels, CDialogBuilder::kMaxNesting);
}

}  // namespace
