// The stand-in browser control's page model: reading, layout, hit testing
// and address resolution, with hostile pages.
#include <gtest/gtest.h>

#include <string>

#include "tools/browser_standin/html_page.h"

namespace {

using standin::Node;
using standin::Page;
using standin::ParsePage;

// Walks every element from the root in tree order and returns the first whose id attribute equals
// `id`, or null when none does; several tests below use the result without a null check, so they
// rely on the id being present.
const Node* ById(const Page& page, const std::string& id) {
    for (const Node* element : standin::Elements(*page.root)) {
        // Attribute gives a pointer that is null when the element lacks the attribute, which is
        // why the value is tested before it is compared.
        const std::string* value = element->Attribute("id");
        if (value != nullptr && *value == id) {
            return element;
        }
    }
    return nullptr;
}

// Double-quoted, single-quoted and unquoted values must all be read, and tag and attribute names
// match whatever their case; the title is trimmed and decoded, so " Servers &amp; more " becomes
// "Servers & more".
TEST(HtmlPage, ReadsTitleMetaAndAttributesInEveryQuotingStyle) {
    const Page page = ParsePage(
        "<!DOCTYPE html><HTML><head><TITLE> Servers &amp; more </TITLE>"
        "<meta name=\"vezodev-md5\" content='abc'><META NAME=vezodev-updateurl "
        "CONTENT=http://x/y.exe>"
        "</head><body><a id=l1 href=\"/a?b=1&amp;c=2\" target=_blank>link</a></body></HTML>");
    EXPECT_TRUE(page.hasTitle);
    EXPECT_EQ(page.title, "Servers & more");
    // The metas are gathered in tree order, so the expected pairs follow their order in the head.
    std::vector<std::pair<std::string, std::string>> metas;
    for (const Node* element : standin::Elements(*page.root)) {
        if (element->tag == "meta") {
            // Both meta elements carry name and content, so the dereferences here hold for this
            // page.
            metas.emplace_back(*element->Attribute("name"), *element->Attribute("content"));
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"vezodev-md5", "abc"}, {"vezodev-updateurl", "http://x/y.exe"}};
    EXPECT_EQ(metas, expected);
    const Node* link = ById(page, "l1");
    ASSERT_NE(link, nullptr);
    // Character references are decoded inside attribute values too: "&amp;" in the href becomes a
    // plain "&".
    EXPECT_EQ(*link->Attribute("href"), "/a?b=1&c=2");
    EXPECT_EQ(*link->Attribute("target"), "_blank");
    // The body found is the page's own body element, not one made up around it.
    EXPECT_EQ(page.body->tag, "body");
}

TEST(HtmlPage, CharacterReferences) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Each input is pure text, and the body must end up with exactly one text child, so adjacent
    // decoded pieces merge; "&#65;&#x42;&#X43;" reads decimal 65, then hex with lower- and
    // upper-case x, to give "ABC", and malformed references stay as written.
    const Case cases[] = {
        {"a&lt;b&gt;c", "a<b>c"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x110000;", "\xEF\xBF\xBD"},  // beyond Unicode: replacement character
        {"&#0;", "\xEF\xBF\xBD"},        // NUL never enters the text
        {"&#-5; &# ; &unknown;", "&#-5; &# ; &unknown;"},
        {"&amp", "&amp"},              // no terminator: left as it is
        {"&#xD800;", "\xEF\xBF\xBD"},  // a lone surrogate
        {"&#233;", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const Page page = ParsePage(c.html);
        ASSERT_EQ(page.body->children.size(), 1u) << c.html;
        EXPECT_EQ(page.body->children[0]->text, c.text) << c.html;
    }
}

// Pins down the block layout: a title band above the first line, text width from character count,
// one line per inline row, and a gap before the iframe.
TEST(HtmlPage, LayoutGivesAnchorsTheBoxOfWhatTheyHold) {
    const Page page = ParsePage(
        "<title>t</title><body>hello<a id=a href=x><img id=i width=40 height=30></a>"
        "<iframe id=f width=200 height=100 src=f.html></iframe><p id=p>one<br>two</p></body>");
    const Node* text = page.body->children[0].get();
    const Node* anchor = ById(page, "a");
    const Node* image = ById(page, "i");
    const Node* frame = ById(page, "f");
    // With a title present the first line starts after the margin, the title band and a further 4
    // pixels.
    const int firstLine = standin::kMargin + standin::kTitleHeight + 4;
    EXPECT_EQ(text->box.top, firstLine);
    // "hello" has 5 characters, so its box is 5 * kCharWidth wide.
    EXPECT_EQ(text->box.right - text->box.left, 5 * standin::kCharWidth);
    EXPECT_EQ(image->box.top, firstLine + standin::kLineHeight);
    EXPECT_EQ(image->box.right - image->box.left, 40);
    // The anchor holds only the image, so its box shares the image's left and bottom edges.
    EXPECT_EQ(anchor->box.left, image->box.left);
    EXPECT_EQ(anchor->box.bottom, image->box.bottom);
    // The iframe sits 4 pixels below the image and takes its height from the attribute, 100.
    EXPECT_EQ(frame->box.top, image->box.bottom + 4);
    EXPECT_EQ(frame->box.bottom - frame->box.top, 100);
    // The paragraph's <br> gives it two lines, and the content height must still reach past it.
    EXPECT_GE(page.contentHeight, ById(page, "p")->box.bottom);
}

// The second area's coords list its corners in reverse order, so the point 60 pixels in, between
// 50 and 100, still lands on "right"; a point past all content gives the body, one left of the
// page gives null.
TEST(HtmlPage, HitTestFindsTheDeepestElementAndMapAreas) {
    const Page page = ParsePage(
        "<body><a id=a href=x><img id=i width=40 height=30></a>"
        "<img id=m usemap=#nav width=100 height=50>"
        "<map name=nav><area id=left href=l coords=0,0,50,50><area id=right href=r "
        "coords='100,50,50,0'></map>"
        "</body>");
    const Node* image = ById(page, "i");
    const Node* mapped = ById(page, "m");
    struct Case {
        int x;
        int y;
        const char* id;  // null: the body
    };
    const Case cases[] = {
        {image->box.left + 1, image->box.top + 1, "i"},
        {mapped->box.left + 10, mapped->box.top + 10, "left"},
        {mapped->box.left + 60, mapped->box.top + 10, "right"},
        {mapped->box.left + 10, mapped->box.top + 49, "left"},
        {600, 5, nullptr},
    };
    for (const Case& c : cases) {
        const Node* hit = standin::HitTest(page, c.x, c.y);
        ASSERT_NE(hit, nullptr);
        if (c.id == nullptr) {
            EXPECT_EQ(hit, page.body);
        } else {
            ASSERT_NE(hit->Attribute("id"), nullptr) << c.id;
            EXPECT_EQ(*hit->Attribute("id"), c.id);
        }
    }
    // Closest climbs from the image that was hit to its nearest ancestor tagged "a", the anchor
    // that holds it.
    EXPECT_EQ(
        standin::Closest(standin::HitTest(page, image->box.left + 1, image->box.top + 1), "a"),
        ById(page, "a"));
    EXPECT_EQ(standin::HitTest(page, -1, 3), nullptr);
}

// The </div> closes the div together with the span still open inside it; the later </span> matches
// nothing open and is dropped, leaving div, "y" and p as the body's three children.
TEST(HtmlPage, EndTagsCloseTheNearestOpenElementOnly) {
    const Page page = ParsePage("<div id=d><span id=s>x</div>y</span><p id=p></p>");
    EXPECT_EQ(ById(page, "s")->parent, ById(page, "d"));
    // "y" follows the closed div; the stray </span> changes nothing.
    EXPECT_EQ(page.body->children.size(), 3u);
    EXPECT_EQ(page.body->children[1]->text, "y");
    EXPECT_EQ(ById(page, "p")->parent, page.body);
}

// Inside a script, "<" and "</div>" are plain text; only the script's own end tag, matched
// case-blind and with a space before ">", ends it.
TEST(HtmlPage, ScriptContentIsRawTextUntilItsEndTag) {
    const Page page = ParsePage("<script>if (a<b) x='</div>';</SCRIPT ><p id=after></p>");
    const Node* script = page.body->children[0].get();
    EXPECT_EQ(script->tag, "script");
    EXPECT_EQ(script->text, "if (a<b) x='</div>';");
    EXPECT_NE(ById(page, "after"), nullptr);
}

// Truncated tags, comments and references, 100000 nested divs, a 4 MiB attribute and 200000
// sibling elements must all give a page with a body, a capped element count and a capped width,
// and hit testing must run on each.
TEST(HtmlPage, HostilePagesAreReadWithinBounds) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<div>";
    }
    const std::string huge = "<a id=h href=\"" + std::string(4 << 20, 'x') + "\">x</a>";
    std::string many;
    for (int i = 0; i < 200000; ++i) {
        many += "<b></b>";
    }
    const std::string cases[] = {"",
                                 "<",
                                 "</",
                                 "<a",
                                 "<a href=",
                                 "<a href=\"unterminated",
                                 "<!--",
                                 "<!-- x",
                                 "<script>never ends",
                                 "<title>no end",
                                 "&",
                                 "&#",
                                 "&#x",
                                 "<<<>>>",
                                 "<img width=99999999999 height=-5>",
                                 std::string("\0<a\0>\xff\xfe", 7),
                                 deep,
                                 huge,
                                 many,
                                 "<map name=m><area coords=></map><img usemap=#m><img usemap=#>"};
    for (const std::string& html : cases) {
        const Page page = ParsePage(html);
        ASSERT_NE(page.body, nullptr);
        EXPECT_LE(standin::Elements(*page.root).size(), standin::kMaxNodes + 1);
        EXPECT_LE(page.contentWidth, standin::kMaxObjectSize + 2 * standin::kMargin + 8 * 1000);
        standin::HitTest(page, 10, 10);
    }
    const Page page = ParsePage(huge);
    // The long attribute is kept whole: 4 << 20 is 4194304 bytes.
    EXPECT_EQ(ById(page, "h")->Attribute("href")->size(), size_t{4 << 20});
}

// A relative path drops the base's query and fragment, "#new" replaces only the fragment and keeps
// "?x=1", ".." stops at the root, a base without a path gains "/", and references with a scheme or
// an about:blank base come back unchanged.
TEST(HtmlPage, ResolvesAddressesAgainstTheDocument) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"http://h:1/a/b.html?q#f", "c.html", "http://h:1/a/c.html"},
        {"http://h:1/a/b.html", "/root.html", "http://h:1/root.html"},
        {"http://h:1/a/b.html", "//other/x", "http://other/x"},
        {"http://h:1/a/b.html", "https://z/y", "https://z/y"},
        {"http://h:1/a/b.html", "#top", "http://h:1/a/b.html#top"},
        {"http://h:1/a/b.html?x=1#old", "#new", "http://h:1/a/b.html?x=1#new"},
        {"http://h:1/a/b.html", "?p=2", "http://h:1/a/b.html?p=2"},
        {"http://h:1/a/b/c.html", "../d.html", "http://h:1/a/d.html"},
        {"http://h:1/a.html", "../../d.html", "http://h:1/d.html"},
        {"http://h:1", "x.html", "http://h:1/x.html"},
        {"http://h:1/a/", "./x.html", "http://h:1/a/x.html"},
        {"http://h/a.html", " spaced.html ", "http://h/spaced.html"},
        {"about:blank", "x.html", "x.html"},
        {"file:///C:/pages/top.html", "frame.html", "file:///C:/pages/frame.html"},
        {"http://h/a.html", "javascript:void(0)", "javascript:void(0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standin::ResolveUrl(c.base, c.reference), c.expected)
            << c.base << " + " << c.reference;
    }
}

}  // namespace
