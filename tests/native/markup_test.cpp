/*
 * Tests CMarkup, the reader that turns markup text into a tree of elements read through
 * CMarkupNode handles. Each test loads text with Load (UTF-16 text), LoadFromMem (raw bytes with
 * an encoding) or LoadFromFile (a name under the resource path). It then checks either the tree or
 * the last error message and location. A failed load must leave no document and a bounded error,
 * which ExpectCleanFailure checks, and a later successful load clears that error. The helpers turn
 * results into UTF-8 for readable comparison, build raw byte inputs, and walk the tree without
 * recursion so very deep documents can still be checked.
 */
#include "ui/markup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "ui/skin_resources.h"

namespace SkinUI {
namespace {

std::string U8(std::u16string_view text) { return kts::Utf16ToUtf8(text); }
// The pointer overload exists because lookups by name give a null pointer when nothing matches; it
// prints as "(null)", so such a result still compares as text.
std::string U8(const char16_t* text) {
    return text ? kts::Utf16ToUtf8(text) : std::string("(null)");
}

// Each char converts to uint8_t modulo 256, so bytes at or above 0x80 keep their values whether
// char is signed or not.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Starts with the byte order mark for the chosen order, then writes each code unit's two bytes in
// that order. For u'<', 0x003C, that is 00 3C big-endian and 3C 00 little-endian.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::vector<uint8_t> out =
        bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t c : text) {
        const auto high = static_cast<uint8_t>(c >> 8);
        const auto low = static_cast<uint8_t>(c & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

// Every failure leaves an invalid document and a bounded, non-empty error.
void ExpectCleanFailure(const CMarkup& markup) {
    EXPECT_FALSE(markup.IsValid());
    // GetRoot can still be called after a failure and gives an invalid node.
    EXPECT_FALSE(markup.GetRoot().IsValid());
    EXPECT_FALSE(markup.GetLastErrorMessage().empty());
    EXPECT_LE(markup.GetLastErrorMessage().size(), CMarkup::kMaxErrorMessage);
    EXPECT_LE(markup.GetLastErrorLocation().size(), CMarkup::kMaxErrorLocation);
}

// Walks the tree without recursion; returns the number of elements and the
// greatest depth, checking parent links on the way.
struct TreeShape {
    size_t elements = 0;
    size_t depth = 0;
};

// Depth starts at 1 for a top-level element. A node with children descends to the first one;
// otherwise the inner loop climbs past every ancestor that has no next sibling. Climbing above a
// top-level element yields an invalid node, which ends both loops, and top-level siblings are
// walked as well.
TreeShape Walk(const CMarkup& markup) {
    TreeShape shape;
    size_t depth = 1;
    CMarkupNode node = markup.GetRoot();
    while (node.IsValid()) {
        ++shape.elements;
        shape.depth = std::max(shape.depth, depth);
        if (node.HasChildren()) {
            // Only the parent's name is compared, not its identity.
            EXPECT_EQ(node.GetChild().GetParent().GetName(), node.GetName());
            node = node.GetChild();
            ++depth;
            continue;
        }
        while (node.IsValid() && !node.HasSiblings()) {
            node = node.GetParent();
            --depth;
        }
        // The node reached by climbing was already counted, so only its next sibling is visited.
        if (node.IsValid()) node = node.GetSibling();
    }
    return shape;
}

// location is the text from where the reader found the fault, empty when that is the end of the
// input.
struct ErrorCase {
    const char* xml;
    const char* message;
    const char* location;
};

TEST(MarkupErrors, EachFaultGivesItsMessageAndLocation) {
    // Faults found at the end of the input give an empty location. Only text before an element's
    // first child is accepted, so "more" after b fails. Closing names must match exactly, case
    // included, and their location starts right after the "</". Attributes need a name, an equals
    // sign and a double-quoted value.
    const ErrorCase cases[] = {
        {"", "Expected start tag", ""},
        {"  \r\n\t", "Expected start tag", ""},
        {"<!-- nothing else -->", "Expected start tag", ""},
        {"x<a/>", "Expected start tag", "x<a/>"},
        {"<a/> tail", "Expected start tag", "tail"},
        {"<a>text<b/>more</a>", "Expected start tag", "more</a>"},
        {"<>", "Error parsing element name", ">"},
        {"< a/>", "Error parsing element name", " a/>"},
        {"<a><=/></a>", "Error parsing element name", "=/></a>"},
        {"<a b>", "Error while parsing attributes", ">"},
        {"<a b c=\"1\"/>", "Error while parsing attributes", "c=\"1\"/>"},
        {"<a =\"1\"/>", "Error while parsing attributes", "=\"1\"/>"},
        {"<a=\"1\"/>", "Error while parsing attributes", "=\"1\"/>"},
        {"<a b=1/>", "Expected attribute value", "1/>"},
        {"<a b='1'/>", "Expected attribute value", "'1'/>"},
        {"<a b=", "Expected attribute value", ""},
        {"<a b=\"1/>", "Error while parsing attribute string", "1/>"},
        {"<a b=\"", "Error while parsing attribute string", ""},
        {"<a b ", "Error while parsing attributes", ""},
        {"<a b = 1/>", "Expected attribute value", "1/>"},
        {"<a b =", "Expected attribute value", ""},
        {"<a b=\n", "Expected attribute value", ""},
        {"<a/ >", "Expected start-tag closing", "/ >"},
        {"<a", "Expected start-tag closing", ""},
        {"<a b=\"1\"", "Expected start-tag closing", ""},
        {"<a>", "Expected end-tag start", ""},
        {"<a>text", "Expected end-tag start", "text"},
        {"<a><b/>", "Expected end-tag start", ""},
        {"<a></A>", "Unmatched closing tag", "A>"},
        {"<Window></window>", "Unmatched closing tag", "window>"},
        {"<a></ab>", "Unmatched closing tag", "ab>"},
        {"<ab></a>", "Unmatched closing tag", "a>"},
        {"<a></ a>", "Unmatched closing tag", " a>"},
        {"<a></a", "Unmatched closing tag", "a"},
        {"<a></a x>", "Unmatched closing tag", "a x>"},
        {"</a>", "Unmatched closing tag", "a>"},
        {"<a><b></a></b>", "Unmatched closing tag", "a></b>"},
        {"<a/></a>", "Unmatched closing tag", "a>"},
        {"<!-- open", "Unterminated comment", "<!-- open"},
        {"<a><!-- -- ></a>", "Unterminated comment", "<!-- -- ></a>"},
        {"<?xml version=\"1.0\"", "Unterminated processing instruction", "<?xml version=\"1.0\""},
        // The closing pair starts after the "<!" or "<?", so these are open.
        {"<!>", "Unterminated comment", "<!>"},
        {"<?>", "Unterminated processing instruction", "<?>"},
        {"<!", "Unterminated comment", "<!"},
        {"<a><!-- > </a>", "Unterminated comment", "<!-- > </a>"},
        {"<a><? -> ></a>", "Unterminated processing instruction", "<? -> ></a>"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.xml);
        CMarkup markup;
        // The UTF-8 literals are converted first because Load takes UTF-16 text.
        EXPECT_FALSE(markup.Load(kts::Utf8ToUtf16(c.xml)));
        EXPECT_EQ(U8(markup.GetLastErrorMessage()), c.message);
        EXPECT_EQ(U8(markup.GetLastErrorLocation()), c.location);
        ExpectCleanFailure(markup);
    }
}

TEST(MarkupErrors, LocationIsCutToItsLimitWithoutSplittingAPair) {
    CMarkup markup;
    const std::u16string tail(200, u'y');
    // After "<a>" the reader expects text and then an end tag; the 200 units run out, and the
    // location keeps only the first kMaxErrorLocation of them.
    EXPECT_FALSE(markup.Load(u"<a>" + tail));
    EXPECT_EQ(markup.GetLastErrorLocation(), tail.substr(0, CMarkup::kMaxErrorLocation));

    // The 49th unit would be the first half of U+1F600.
    const std::u16string split = std::u16string(48, u'x') + u"\U0001F600" + u"zzz";
    // This text fails at its first unit, so the location would be the whole input cut to the
    // limit; the cut stops before the pair instead of keeping half of it.
    EXPECT_FALSE(markup.Load(split));
    EXPECT_EQ(markup.GetLastErrorLocation(), std::u16string(48, u'x'));
}

TEST(MarkupErrors, FailedLoadDropsTheOldDocumentAndKeepsTheError) {
    CMarkup markup;
    ASSERT_TRUE(markup.Load(u"<a x=\"1\"/>"));
    // A refused reload does not keep the earlier tree.
    EXPECT_FALSE(markup.Load(u"<a x='1'/>"));
    ExpectCleanFailure(markup);
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Expected attribute value");

    // A successful load clears both parts of the earlier error.
    ASSERT_TRUE(markup.Load(u"<b/>"));
    EXPECT_TRUE(markup.GetLastErrorMessage().empty());
    EXPECT_TRUE(markup.GetLastErrorLocation().empty());
    EXPECT_EQ(U8(markup.GetRoot().GetName()), "b");

    markup.Release();
    EXPECT_FALSE(markup.IsValid());
    // Asking an invalid node for its child gives another invalid node.
    EXPECT_FALSE(markup.GetRoot().GetChild().IsValid());
}

// Holds a declaration, a comment, an entity in a value and a space before the closing ">" of an
// end tag, around seven elements nested four deep.
const char kSkin[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- main window -->\n"
    "<Window size=\"400,300\" caption=\"0,0,0,30\" roundcorner=\"5,5\">\n"
    "  <Font id=\"0\" name=\"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91\" size=\"12\" "
    "default=\"true\"/>\n"
    "  <VerticalLayout bkimage=\"bg.png\">\n"
    "    <HorizontalLayout height=\"30\">\n"
    "      <Control />\n"
    "      <Button name=\"closebtn\" normalimage=\"close.png\" tooltip=\"Close &amp; exit\"/>\n"
    "    </HorizontalLayout>\n"
    "    <Control/>\n"
    "  </VerticalLayout >\n"
    "</Window>\n";

TEST(MarkupTree, NamesAttributesAndLinks) {
    CMarkup markup;
    ASSERT_TRUE(markup.Load(kts::Utf8ToUtf16(kSkin))) << U8(markup.GetLastErrorMessage());
    const CMarkupNode window = markup.GetRoot();
    EXPECT_EQ(U8(window.GetName()), "Window");
    EXPECT_FALSE(window.GetParent().IsValid());
    EXPECT_FALSE(window.HasSiblings());
    // Attributes keep document order, so index 0 is size and index 2 is roundcorner.
    ASSERT_EQ(window.GetAttributeCount(), 3);
    EXPECT_EQ(U8(window.GetAttributeName(0)), "size");
    EXPECT_EQ(U8(window.GetAttributeValue(0)), "400,300");
    EXPECT_EQ(U8(window.GetAttributeName(2)), "roundcorner");
    EXPECT_EQ(U8(window.GetAttributeValue(u"caption")), "0,0,0,30");
    EXPECT_TRUE(window.HasAttribute(u"size"));
    EXPECT_FALSE(window.HasAttribute(u"Size"));
    // A missing name gives a null pointer, while an index outside 0..2 gives empty text.
    EXPECT_EQ(window.GetAttributeValue(u"missing"), nullptr);
    EXPECT_EQ(U8(window.GetAttributeName(3)), "");
    EXPECT_EQ(U8(window.GetAttributeValue(-1)), "");

    const CMarkupNode font = window.GetChild();
    EXPECT_EQ(U8(font.GetName()), "Font");
    EXPECT_EQ(U8(font.GetAttributeValue(u"name")),
              "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91");
    EXPECT_EQ(U8(font.GetValue()), "");
    EXPECT_FALSE(font.HasChildren());

    const CMarkupNode layout = font.GetSibling();
    EXPECT_EQ(U8(layout.GetName()), "VerticalLayout");
    EXPECT_EQ(U8(layout.GetParent().GetName()), "Window");
    EXPECT_FALSE(layout.HasSiblings());
    // GetChild with a name gives the first child of exactly that name, case included.
    EXPECT_EQ(U8(window.GetChild(u"VerticalLayout").GetAttributeValue(u"bkimage")), "bg.png");
    EXPECT_FALSE(window.GetChild(u"verticallayout").IsValid());

    const CMarkupNode row = layout.GetChild();
    EXPECT_EQ(U8(row.GetName()), "HorizontalLayout");
    EXPECT_EQ(U8(row.GetChild().GetName()), "Control");
    EXPECT_EQ(row.GetChild().GetAttributeCount(), 0);
    // The name skips the Control that is the first child.
    const CMarkupNode button = row.GetChild(u"Button");
    EXPECT_EQ(U8(button.GetAttributeValue(u"tooltip")), "Close & exit");
    EXPECT_EQ(U8(button.GetParent().GetParent().GetName()), "VerticalLayout");
    EXPECT_FALSE(button.HasSiblings());
    EXPECT_EQ(U8(row.GetSibling().GetName()), "Control");
    EXPECT_FALSE(row.GetSibling().HasSiblings());

    const TreeShape shape = Walk(markup);
    // Window, Font, VerticalLayout, HorizontalLayout with its Control and Button, and the last
    // Control. The deepest chain is Window, VerticalLayout, HorizontalLayout, Button.
    EXPECT_EQ(shape.elements, 7u);
    EXPECT_EQ(shape.depth, 4u);
}

TEST(MarkupTree, TextBeforeTheFirstChildIsTheValue) {
    CMarkup markup;
    // The trailing space of "hello " is kept. The whitespace after b is allowed, although
    // non-space text in that place fails, as the "more</a>" error case shows.
    ASSERT_TRUE(markup.Load(u"<a>hello <b>inner</b>  </a>"));
    EXPECT_EQ(U8(markup.GetRoot().GetValue()), "hello ");
    EXPECT_EQ(U8(markup.GetRoot().GetChild().GetValue()), "inner");
}

TEST(MarkupTree, SeveralTopLevelElementsAreSiblings) {
    CMarkup markup;
    // Whitespace between top-level elements is skipped; the elements form a sibling chain with no
    // parent.
    ASSERT_TRUE(markup.Load(u"<a/><b></b>\n<c/>"));
    EXPECT_EQ(U8(markup.GetRoot().GetName()), "a");
    EXPECT_EQ(U8(markup.GetRoot().GetSibling().GetName()), "b");
    EXPECT_EQ(U8(markup.GetRoot().GetSibling().GetSibling().GetName()), "c");
    EXPECT_FALSE(markup.GetRoot().GetSibling().GetParent().IsValid());
}

TEST(MarkupTree, CommentsAndDeclarationsAreDropped) {
    CMarkup markup;
    // Comments and declarations before, inside and after the root leave only a, b and c.
    ASSERT_TRUE(
        markup.Load(u"<?xml version=\"1.0\"?><!-- <x/> --><a><!-- c --><b/><?pi <y/> ?>"
                    u"<!----><c/></a><!-- end -->"));
    const CMarkupNode a = markup.GetRoot();
    EXPECT_EQ(U8(a.GetName()), "a");
    EXPECT_FALSE(a.HasSiblings());
    EXPECT_EQ(U8(a.GetChild().GetName()), "b");
    EXPECT_EQ(U8(a.GetChild().GetSibling().GetName()), "c");
    EXPECT_EQ(Walk(markup).elements, 3u);

    // Each ends at the first closing pair after its opening, however short.
    const char* const dropped[] = {
        "<!-->", "<!->", "<?\?>", "<!---->", "<!-- a > b -- >->", "<? x>?y ?>", "<!-?>->",
    };
    // Each text is put before the root, before b, after b and after the root. "<?\?>" is written
    // with an escape so that the two question marks cannot form a trigraph.
    for (const char* skipped : dropped) {
        SCOPED_TRACE(skipped);
        const std::u16string text = kts::Utf8ToUtf16(skipped);
        ASSERT_TRUE(markup.Load(text + u"<a>" + text + u"<b/>" + text + u"</a>" + text))
            << U8(markup.GetLastErrorMessage());
        EXPECT_EQ(U8(markup.GetRoot().GetName()), "a");
        // A dropped piece before b does not count as text, so the value stays empty.
        EXPECT_EQ(U8(markup.GetRoot().GetValue()), "");
        EXPECT_EQ(U8(markup.GetRoot().GetChild().GetName()), "b");
        EXPECT_EQ(Walk(markup).elements, 2u);
    }
}

TEST(MarkupTree, SpaceAroundTheEqualsSignIsSkipped) {
    CMarkup markup;
    // Tabs and newlines count as space around the equals sign, and no space is needed between a
    // closing quote and the next name.
    ASSERT_TRUE(markup.Load(u"<a b = \"1\" c\t=\n\"2\"d=\"3\" e= \"4\" f =\"5\"/>"))
        << U8(markup.GetLastErrorMessage());
    const CMarkupNode a = markup.GetRoot();
    ASSERT_EQ(a.GetAttributeCount(), 5);
    const char* const names[] = {"b", "c", "d", "e", "f"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(U8(a.GetAttributeName(i)), names[i]);
        EXPECT_EQ(U8(a.GetAttributeValue(i)), std::to_string(i + 1));
    }
}

TEST(MarkupTree, AttributesBeyondTheLimitAreIgnored) {
    std::u16string xml = u"<a";
    // 70 attributes, n0 to n69, against a limit that index 63 being the last kept shows to be 64.
    for (int i = 0; i < 70; ++i) {
        const std::u16string n = kts::Utf8ToUtf16(std::to_string(i));
        xml += u" n" + n + u"=\"v" + n + u"\"";
    }
    xml += u"><b last=\"1\"/></a>";
    CMarkup markup;
    ASSERT_TRUE(markup.Load(xml)) << U8(markup.GetLastErrorMessage());
    const CMarkupNode a = markup.GetRoot();
    // Attributes past the limit are read and dropped rather than failing the load, and the child
    // after them is still parsed.
    ASSERT_EQ(a.GetAttributeCount(), CMarkupNode::kMaxAttributes);
    EXPECT_EQ(U8(a.GetAttributeName(63)), "n63");
    EXPECT_EQ(U8(a.GetAttributeValue(63)), "v63");
    EXPECT_EQ(U8(a.GetAttributeName(64)), "");
    EXPECT_FALSE(a.HasAttribute(u"n64"));
    EXPECT_EQ(U8(a.GetChild().GetAttributeValue(u"last")), "1");
    EXPECT_EQ(a.GetChild().GetAttributeCount(), 1);
}

// Documents denser in elements or attributes than the reader first makes
// room for: everything read before the room ran out is kept.
TEST(MarkupTree, DenseDocumentsKeepEverythingWhenTheyOutgrowTheirRoom) {
    struct DenseCase {
        const char* name;
        size_t elements;
        size_t attributesEach;
        bool text;
    };
    // 3000 elements with text; 40 elements with 60 attributes each; 3000 elements with one
    // attribute and no text.
    const DenseCase cases[] = {{"many elements", 3000, 0, true},
                               {"many attributes", 40, 60, true},
                               {"both", 3000, 1, false}};
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string xml = u"<r>";
        for (size_t i = 0; i < c.elements; ++i) {
            xml += u"<e";
            for (size_t j = 0; j < c.attributesEach; ++j) {
                const std::u16string n = kts::Utf8ToUtf16(std::to_string(j));
                xml += u" a" + n + u"=\"" + n + u"\"";
            }
            // Each element holds its own index as text, so any loss or reordering shows in the
            // values.
            xml += c.text ? u">" + kts::Utf8ToUtf16(std::to_string(i)) + u"</e>" : u"/>";
        }
        xml += u"</r>";
        CMarkup markup;
        ASSERT_TRUE(markup.Load(xml)) << U8(markup.GetLastErrorMessage());
        size_t i = 0;
        // Walks the root's children in order and counts them in i, so a lost element also shows in
        // the final count.
        for (CMarkupNode e = markup.GetRoot().GetChild(); e.IsValid(); e = e.GetSibling(), ++i) {
            ASSERT_EQ(U8(e.GetValue()), c.text ? std::to_string(i) : "");
            ASSERT_EQ(U8(e.GetParent().GetName()), "r");
            ASSERT_EQ(static_cast<size_t>(e.GetAttributeCount()), c.attributesEach);
            for (size_t j = 0; j < c.attributesEach; ++j) {
                ASSERT_EQ(U8(e.GetAttributeName(static_cast<int>(j))), "a" + std::to_string(j));
                ASSERT_EQ(U8(e.GetAttributeValue(static_cast<int>(j))), std::to_string(j));
            }
        }
        EXPECT_EQ(i, c.elements);
    }
}

struct EntityCase {
    const char* raw;
    const char* decoded;
};

TEST(MarkupEntities, FiveEntitiesAreReplacedInTextAndValues) {
    // Only the five names, lowercase and ended by a semicolon, are replaced; a lone or unknown
    // ampersand is kept as written. Replacement runs once, so "&amp;lt;" becomes "&lt;" and not
    // "<", and "&&lt;" keeps its first ampersand.
    const EntityCase cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"a & b", "a & b"},
        {"&amp", "&amp"},
        {"&AMP;", "&AMP;"},
        {"&nbsp;&#60;", "&nbsp;&#60;"},
        {"&&lt;", "&<"},
        {"&amp;lt;", "&lt;"},
        {"x&", "x&"},
        {"", ""},
    };
    for (const EntityCase& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::u16string raw = kts::Utf8ToUtf16(c.raw);
        CMarkup markup;
        // The same raw text goes into a value and into the text before child b, so both paths are
        // checked alike.
        ASSERT_TRUE(markup.Load(u"<a v=\"" + raw + u"\">" + raw + u"<b/></a>"));
        EXPECT_EQ(U8(markup.GetRoot().GetAttributeValue(u"v")), c.decoded);
        EXPECT_EQ(U8(markup.GetRoot().GetValue()), c.decoded);
        EXPECT_EQ(U8(markup.GetRoot().GetChild().GetName()), "b");
    }
}

TEST(MarkupWhitespace, SpacesCollapseInTextOnlyWhenTurnedOff) {
    const std::u16string xml = u"<a v=\"1   2\">x   y \t\n z</a>";
    CMarkup kept;
    ASSERT_TRUE(kept.Load(xml));
    EXPECT_EQ(U8(kept.GetRoot().GetValue()), "x   y \t\n z");

    CMarkup collapsed;
    // Turned off, each run of spaces, tabs and newlines in text becomes one space, while the
    // attribute value keeps its three spaces.
    collapsed.SetPreserveWhitespace(false);
    ASSERT_TRUE(collapsed.Load(xml));
    EXPECT_EQ(U8(collapsed.GetRoot().GetValue()), "x y z");
    EXPECT_EQ(U8(collapsed.GetRoot().GetAttributeValue(u"v")), "1   2");
}

struct EncodingCase {
    const char* name;
    std::vector<uint8_t> bytes;
    MarkupEncoding encoding;
};

TEST(MarkupEncodings, AllFormsOfTheSameTextParseAlike) {
    const std::string utf8 = "<Window text=\"\xE4\xB8\xAD\xF0\x9F\x98\x80\">caf\xC3\xA9</Window>";
    // The UTF-16 forms take their byte order from the mark that Utf16Bytes writes.
    const std::u16string utf16 = kts::Utf8ToUtf16(utf8);
    const EncodingCase cases[] = {
        {"utf-8", Bytes(utf8), MarkupEncoding::Utf8},
        {"utf-8 with mark", Bytes("\xEF\xBB\xBF" + utf8), MarkupEncoding::Utf8},
        {"utf-16 le", Utf16Bytes(utf16, false), MarkupEncoding::Utf16},
        {"utf-16 be", Utf16Bytes(utf16, true), MarkupEncoding::Utf16},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMarkup markup;
        ASSERT_TRUE(markup.LoadFromMem(c.bytes.data(), c.bytes.size(), c.encoding))
            << U8(markup.GetLastErrorMessage());
        EXPECT_EQ(U8(markup.GetRoot().GetName()), "Window");
        EXPECT_EQ(U8(markup.GetRoot().GetAttributeValue(u"text")), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
        EXPECT_EQ(U8(markup.GetRoot().GetValue()), "caf\xC3\xA9");
    }
}

TEST(MarkupEncodings, AnsiMapsBytesToCharacters) {
    const std::vector<uint8_t> bytes = Bytes("<a v=\"\xE9\">\xFC</a>");
    CMarkup markup;
    // Each single byte above 0x7F comes back as a two-byte UTF-8 sequence instead of being
    // refused.
    ASSERT_TRUE(markup.LoadFromMem(bytes.data(), bytes.size(), MarkupEncoding::Ansi));
    EXPECT_EQ(U8(markup.GetRoot().GetAttributeValue(u"v")), "\xC3\xA9");
    EXPECT_EQ(U8(markup.GetRoot().GetValue()), "\xC3\xBC");
}

struct RefusedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    MarkupEncoding encoding;
    const char* location;
};

TEST(MarkupEncodings, BadOrMissingMarksAreRefused) {
    // A mark with nothing after it leaves empty text, which fails for want of a start tag with an
    // empty location. Only one UTF-8 mark is skipped, so a second one stays in the text and begins
    // the location.
    const RefusedCase cases[] = {
        // UTF-16 needs its mark; these are valid text otherwise.
        {"utf-16 without mark", {'<', 0, 'a', 0, '/', 0, '>', 0}, MarkupEncoding::Utf16, ""},
        {"utf-16 one byte", {0xFF}, MarkupEncoding::Utf16, ""},
        {"utf-16 empty", {}, MarkupEncoding::Utf16, ""},
        {"utf-16 mark only", {0xFF, 0xFE}, MarkupEncoding::Utf16, ""},
        {"utf-8 mark only", {0xEF, 0xBB, 0xBF}, MarkupEncoding::Utf8, ""},
        // Two bytes are too few for the mark to be skipped.
        {"utf-8 short mark", {0xEF, 0xBB}, MarkupEncoding::Utf8, "\xEF\xBF\xBD"},
        {"utf-8 mark twice",
         {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, '<', 'a', '/', '>'},
         MarkupEncoding::Utf8,
         "\xEF\xBB\xBF<a/>"},
        {"unknown encoding", Bytes("<a/>"), static_cast<MarkupEncoding>(7), ""},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMarkup markup;
        EXPECT_FALSE(markup.LoadFromMem(c.bytes.data(), c.bytes.size(), c.encoding));
        EXPECT_EQ(U8(markup.GetLastErrorLocation()), c.location);
        ExpectCleanFailure(markup);
    }
}

TEST(MarkupEncodings, OddTrailingByteAndEmbeddedNulEndTheText) {
    CMarkup markup;
    // The stray byte after the big-endian units cannot form a unit and is dropped, so the load
    // succeeds.
    std::vector<uint8_t> odd = Utf16Bytes(u"<a/>", true);
    odd.push_back('<');
    ASSERT_TRUE(markup.LoadFromMem(odd.data(), odd.size(), MarkupEncoding::Utf16));
    EXPECT_EQ(U8(markup.GetRoot().GetName()), "a");

    // The NUL ends the text, so the "x<" after it, which would otherwise fail, is never read.
    const std::vector<uint8_t> nul = {'<', 'a', '/', '>', 0, 'x', '<'};
    ASSERT_TRUE(markup.LoadFromMem(nul.data(), nul.size()));
    EXPECT_FALSE(markup.GetRoot().HasSiblings());
}

// Every prefix of a document, and every one-character change to it, either
// parses or fails cleanly.
TEST(MarkupHostile, PrefixesAndMutationsNeverBreakTheReader) {
    // n runs from 0 to the full size, so the empty input and every cut of the mark are among the
    // prefixes.
    const std::vector<uint8_t> doc = Bytes(std::string("\xEF\xBB\xBF") + kSkin);
    size_t parsed = 0;
    for (size_t n = 0; n <= doc.size(); ++n) {
        CMarkup markup;
        if (markup.LoadFromMem(doc.data(), n)) {
            ++parsed;
            EXPECT_TRUE(markup.IsValid());
            EXPECT_GT(Walk(markup).elements, 0u);
        } else {
            ExpectCleanFailure(markup);
        }
    }
    // Only the prefixes that end after "</Window>" are complete documents.
    EXPECT_EQ(parsed, 2u);

    // Mutations go through Load on the unmarked UTF-16 text; every position gets each of ten
    // replacements, NUL included.
    const std::u16string text = kts::Utf8ToUtf16(kSkin);
    const char16_t replacements[] = {u'<', u'>', u'/', u'"', u'=', u'&', u'!', u'?', u'\0', u' '};
    for (size_t i = 0; i < text.size(); ++i) {
        for (char16_t r : replacements) {
            std::u16string changed = text;
            changed[i] = r;
            CMarkup markup;
            if (markup.Load(changed)) {
                // Walk runs for its parent-link checks and to show the walk ends; its counts are
                // not compared.
                Walk(markup);
            } else {
                ExpectCleanFailure(markup);
            }
        }
    }
}

TEST(MarkupHostile, DeepNestingUsesNoCallStack) {
    // A depth at which recursing once per level would need a very deep call stack.
    constexpr size_t kDepth = 100000;
    std::u16string xml;
    for (size_t i = 0; i < kDepth; ++i) xml += u"<a>";
    CMarkup markup;
    EXPECT_FALSE(markup.Load(xml));
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Expected end-tag start");

    // Appends the closing tags to the same string, giving a complete document 100000 deep, which
    // Walk also climbs back out of without recursion.
    for (size_t i = 0; i < kDepth; ++i) xml += u"</a>";
    ASSERT_TRUE(markup.Load(xml));
    const TreeShape shape = Walk(markup);
    EXPECT_EQ(shape.elements, kDepth);
    EXPECT_EQ(shape.depth, kDepth);
}

struct Utf8Case {
    const char* name;
    std::string xml;
    // "" when the document loads; then the value of attribute v of the
    // root ("(null)" when it has none), its text, and its first child's
    // name. Otherwise the error and its location.
    const char* error;
    // Held as std::string because several expected values are joined from kFffd pieces.
    std::string value;
    const char* text;
    const char* child;
};

// Names, values and text are decoded while they are read: a sequence that
// is cut, whether by the end of the input, a quote or a "<", or that is
// malformed, gives U+FFFD for each piece, exactly as decoding the whole text
// first would, and never swallows the byte that cut it.
TEST(MarkupUtf8, SequencesAreDecodedAsTheyAreRead) {
    // One replacement character in UTF-8; fffd2 and fffd3 hold two and three of them.
    const std::string kFffd = "\xEF\xBF\xBD";
    const std::string fffd2 = kFffd + kFffd;
    const std::string fffd3 = fffd2 + kFffd;
    const Utf8Case cases[] = {
        {"two, three and four bytes",
         "<a v=\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\">\xC3\xA9<b/></a>", "",
         "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9", "b"},
        {"cut by the closing quote", "<a v=\"\xE4\xB8\"><b/></a>", "", kFffd, "", "b"},
        {"cut by the next tag", "<a v=\"\">x\xF0\x9F\x98<b/></a>", "", "", "x\xEF\xBF\xBD", "b"},
        {"cut in a name", "<a><b\xE4/></a>", "", "(null)", "", "b\xEF\xBF\xBD"},
        {"stray continuation bytes", "<a v=\"\x80\xBF\"><b/></a>", "", fffd2, "", "b"},
        {"overlong forms", "<a v=\"\xC0\xAF\xE0\x80\xAF\"><b/></a>", "", fffd3 + fffd2, "", "b"},
        {"encoded surrogate", "<a v=\"\xED\xA0\x80\"><b/></a>", "", fffd3, "", "b"},
        {"above U+10FFFF", "<a v=\"\xF4\x90\x80\x80\xFF\"><b/></a>", "", fffd3 + fffd2, "", "b"},
        {"entity after a cut sequence", "<a v=\"\xE4&amp;\"><b/></a>", "", "\xEF\xBF\xBD&", "",
         "b"},
        {"closing name decoded alike", "<a\xFF v=\"\"><b/></a\xFE>", "", "", "", "b"},
        {"closing name with a pair", "<\xF0\x9F\x98\x80 v=\"\"><b/></\xF0\x9F\x98\x80>", "", "", "",
         "b"},
        {"closing name with a different pair", "<\xF0\x9F\x98\x80><b/></\xF0\x9F\x98\x81>",
         "Unmatched closing tag", "\xF0\x9F\x98\x81>", nullptr, nullptr},
        {"cut at the end of the input", "<a v=\"\xE4\xB8", "Error while parsing attribute string",
         kFffd, nullptr, nullptr},
        {"cut at the end of a text", "<a>\xF0\x9F\x98", "Expected end-tag start", kFffd, nullptr,
         nullptr},
        {"location decoded", "<a v=\xE4\xB8\xAD/>", "Expected attribute value", "\xE4\xB8\xAD/>",
         nullptr, nullptr},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMarkup markup;
        const std::vector<uint8_t> bytes = Bytes(c.xml);
        const bool loaded = markup.LoadFromMem(bytes.data(), bytes.size());
        // A successful case expects "", so a success must leave the message empty.
        EXPECT_EQ(U8(markup.GetLastErrorMessage()), c.error);
        if (!loaded) {
            // On failure the value field holds the expected location.
            EXPECT_EQ(U8(markup.GetLastErrorLocation()), c.value);
            ExpectCleanFailure(markup);
            continue;
        }
        const CMarkupNode root = markup.GetRoot();
        EXPECT_EQ(U8(root.GetAttributeValue(u"v")), c.value);
        EXPECT_EQ(U8(root.GetValue()), c.text);
        EXPECT_EQ(U8(root.GetChild().GetName()), c.child);
        // Decoding the whole text first gives the same tree.
        CMarkup decoded;
        ASSERT_TRUE(decoded.Load(kts::Utf8ToUtf16(c.xml)));
        EXPECT_EQ(U8(decoded.GetRoot().GetAttributeValue(u"v")), U8(root.GetAttributeValue(u"v")));
        EXPECT_EQ(U8(decoded.GetRoot().GetValue()), U8(root.GetValue()));
        EXPECT_EQ(U8(decoded.GetRoot().GetChild().GetName()), U8(root.GetChild().GetName()));
    }
}

// Plain bytes are copied many at a time where enough input is left: every
// kind of byte that ends or interrupts a run, at every place before, on and
// after the edges of such a step, in a document that ends right after it
// and in one that goes on.
TEST(MarkupRuns, EveryStopAtEveryPlaceOfAStep) {
    struct Stop {
        const char* raw;
        const char* decoded;
    };
    // What may follow plain bytes inside a value or a text.
    const Stop stops[] = {
        {"&amp;", "&"},
        {"&", "&"},
        {"&lt", "&lt"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE4\xB8", "\xEF\xBF\xBD"},
        {"\x01", "\x01"},
        {">", ">"},
        {"=", "="},
    };
    // What may follow plain bytes inside a name, and what the name keeps.
    const Stop nameStops[] = {
        {"", ""}, {"\x01q", "\x01q"}, {"\xC3\xA9", "\xC3\xA9"}, {"\t", ""}, {"\x1Fq", "\x1Fq"},
    };
    // A second element whose 40-byte value and text keep the input going past any step, for the
    // cases with more after.
    const std::string more =
        "<b c=\"" + std::string(40, 'c') + "\">" + std::string(40, 't') + "</b>";
    for (size_t length = 0; length <= 40; ++length) {
        const std::string x(length, 'x');
        // Names get one more n than the run length, so even length 0 leaves a non-empty name.
        const std::string n(length + 1, 'n');
        for (const std::string& after : {std::string(), more}) {
            SCOPED_TRACE("run of " + std::to_string(length) + (after.empty() ? "" : ", more"));
            for (const Stop& stop : stops) {
                SCOPED_TRACE(stop.raw);
                // A cut sequence among the stops decodes to one replacement character, and the
                // "yz" after each stop shows that the byte after it was not swallowed.
                const std::string expected = x + stop.decoded + "yz";
                const std::string inValue = "<a v=\"" + x + stop.raw + "yz\"/>" + after;
                // The quote after yz is plain text there, so the expected text gains it.
                const std::string inText = "<a>" + x + stop.raw + "yz\"</a>" + after;
                CMarkup markup;
                // The temporary vector from Bytes lives until the end of the full expression, so
                // its data pointer stays valid for the call.
                ASSERT_TRUE(markup.LoadFromMem(Bytes(inValue).data(), inValue.size()));
                EXPECT_EQ(U8(markup.GetRoot().GetAttributeValue(u"v")), expected);
                ASSERT_TRUE(markup.LoadFromMem(Bytes(inText).data(), inText.size()));
                EXPECT_EQ(U8(markup.GetRoot().GetValue()), expected + "\"");
            }
            for (const Stop& stop : nameStops) {
                SCOPED_TRACE(stop.raw);
                // A tab ends the name, so that stop adds nothing to it, while the bytes \x01 and
                // \x1F stay part of the name.
                const std::string name = n + stop.raw;
                const std::string element = "<" + name + " v=\"1\"></" + name + ">" + after;
                // The same name as an attribute name, where a tab before the equals sign is
                // skipped as space.
                const std::string attribute = "<a " + name + "=\"1\"/>" + after;
                CMarkup markup;
                ASSERT_TRUE(markup.LoadFromMem(Bytes(element).data(), element.size()))
                    << U8(markup.GetLastErrorMessage());
                EXPECT_EQ(U8(markup.GetRoot().GetName()), n + stop.decoded);
                EXPECT_EQ(U8(markup.GetRoot().GetAttributeValue(u"v")), "1");
                ASSERT_TRUE(markup.LoadFromMem(Bytes(attribute).data(), attribute.size()));
                EXPECT_EQ(U8(markup.GetRoot().GetAttributeName(0)), n + stop.decoded);
            }
            // Runs of spaces collapse wherever they fall.
            const std::string spaced = "<a>" + x + "   yz</a>" + after;
            CMarkup collapsed;
            collapsed.SetPreserveWhitespace(false);
            ASSERT_TRUE(collapsed.LoadFromMem(Bytes(spaced).data(), spaced.size()));
            // The three spaces after the run collapse to one.
            EXPECT_EQ(U8(collapsed.GetRoot().GetValue()), x + " yz");
        }
        // Input that ends inside a run.
        const ErrorCase cut[] = {
            {"<a v=\"", "Error while parsing attribute string", ""},
            {"<a>", "Expected end-tag start", ""},
        };
        for (const ErrorCase& c : cut) {
            SCOPED_TRACE(std::string(c.xml) + " and " + std::to_string(length));
            // The input ends inside the run, so the location is the run itself, cut to the limit.
            const std::string text = c.xml + x;
            CMarkup markup;
            EXPECT_FALSE(markup.LoadFromMem(Bytes(text).data(), text.size()));
            EXPECT_EQ(U8(markup.GetLastErrorMessage()), c.message);
            EXPECT_EQ(U8(markup.GetLastErrorLocation()), x.substr(0, CMarkup::kMaxErrorLocation));
            ExpectCleanFailure(markup);
        }
        // A name that never ends reaches the end of the input and fails for want of the start-tag
        // close.
        const std::string openName = "<" + n;
        CMarkup markup;
        EXPECT_FALSE(markup.LoadFromMem(Bytes(openName).data(), openName.size()));
        EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Expected start-tag closing");
        ExpectCleanFailure(markup);
    }
}

// UTF-16 text keeps every unit, a surrogate without its partner too, in
// names, values, text, closing tags and error locations.
TEST(MarkupUtf16, LoneSurrogatesAreKept) {
    const std::u16string high(1, char16_t{0xD800});
    const std::u16string low(1, char16_t{0xDC00});
    CMarkup markup;
    ASSERT_TRUE(
        markup.Load(u"<a" + high + u" v=\"" + low + high + u"\">" + low + u"<b/></a" + high + u">"))
        << U8(markup.GetLastErrorMessage());
    // The lone high surrogate stays in the element name and in its closing tag, so the two compare
    // equal.
    EXPECT_EQ(markup.GetRoot().GetName(), u"a" + high);
    EXPECT_EQ(markup.GetRoot().GetAttributeValue(u"v"), low + high);
    EXPECT_EQ(markup.GetRoot().GetValue(), low);

    // A high and a low surrogate are different units, so the closing tag does not match; the
    // location starts right after the "</".
    EXPECT_FALSE(markup.Load(u"<a" + high + u"></a" + low + u">"));
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Unmatched closing tag");
    EXPECT_EQ(markup.GetLastErrorLocation(), u"a" + low + u">");

    // Little-endian bytes keep the lone surrogate through LoadFromMem as well.
    const std::vector<uint8_t> bytes = Utf16Bytes(u"<a v=\"" + high + u"\u00E9\u4E2D\"/>", false);
    ASSERT_TRUE(markup.LoadFromMem(bytes.data(), bytes.size(), MarkupEncoding::Utf16));
    EXPECT_EQ(markup.GetRoot().GetAttributeValue(u"v"), high + u"\u00E9\u4E2D");
}

class MarkupFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the run's random seed and the test name, so neither tests nor
        // runs share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("markup_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // SkinResources holds global state, so it is reset before the path is set and again in
        // TearDown; no test sees another test's path.
        SkinResources::Reset();
        SkinResources::SetResourcePath(kts::Utf8ToUtf16(dir_.string()));
    }
    void TearDown() override {
        SkinResources::Reset();
        // Removal errors go into this code instead of being thrown, so a leftover file cannot fail
        // the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void Write(const char* name, std::string_view bytes) {
        // Binary mode writes the bytes without newline translation, so the mark and the line ends
        // stay as given.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path dir_;
};

TEST_F(MarkupFile, LoadsASkinFileByName) {
    // The file name is resolved under the resource path set in SetUp.
    Write("main.xml", std::string("\xEF\xBB\xBF") + kSkin);
    CMarkup markup;
    ASSERT_TRUE(markup.LoadFromFile(u"main.xml")) << U8(markup.GetLastErrorMessage());
    EXPECT_EQ(U8(markup.GetRoot().GetName()), "Window");
    EXPECT_EQ(Walk(markup).elements, 7u);
}

TEST_F(MarkupFile, ReadFailuresKeepTheReadersMessage) {
    Write("empty.xml", "");
    Write("broken.xml", "<a>");
    CMarkup markup;
    // A valid document is loaded first, so the failures below must also drop it.
    ASSERT_TRUE(markup.Load(u"<a/>"));

    EXPECT_FALSE(markup.LoadFromFile(u"missing.xml"));
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Error opening file");
    // An open failure has no input to point into, so the location is empty.
    EXPECT_EQ(U8(markup.GetLastErrorLocation()), "");
    ExpectCleanFailure(markup);

    EXPECT_FALSE(markup.LoadFromFile(u"empty.xml"));
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "File is empty");

    EXPECT_FALSE(markup.LoadFromFile(u"broken.xml"));
    // A file that opens but fails to parse reports the parser's own message.
    EXPECT_EQ(U8(markup.GetLastErrorMessage()), "Expected end-tag start");
    ExpectCleanFailure(markup);
}

}  // namespace
}  // namespace SkinUI
