/*
 * Turns any bytes into a laid-out Page. Reader scans the text once and keeps a stack of open
 * elements that decides each new node's parent. ParsePage then makes sure a body exists, picks up
 * the title and runs Layout. Layout stacks every text run, image and frame as its own line down
 * the page, gives each container the union of its children's boxes, and then places image-map
 * areas relative to their image. HitTest, Elements and Closest only read the finished tree, and
 * kMaxNodes and kMaxDepth bound how large and how deep Reader can make it.
 */
#include "tools/browser_standin/html_page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace standin {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// ASCII-only lowering, so UTF-8 lead and continuation bytes pass through unchanged and no locale
// is involved.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// A tag name stops at the first other character, so "<a.b>" reads as tag "a".
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
}

bool IsOneOf(std::string_view tag, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), tag) != names.end();
}
// Void elements are never pushed onto the open stack, so the content after them becomes their
// sibling rather than their child.
bool IsVoid(std::string_view tag) {
    return IsOneOf(tag, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                         "param", "source", "wbr"});
}
// The content of these elements is taken as one string up to the matching end tag, and markup
// inside it makes no nodes.
bool IsRawText(std::string_view tag) {
    return IsOneOf(tag, {"script", "style", "title", "textarea"});
}

// Out-of-range code points, NUL and surrogates become U+FFFD. For example, 0xA0 takes the two-byte
// branch: 0xC0 | 0x02 = 0xC2, then 0x80 | 0x20 = 0xA0.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Character references: the five named ones, &nbsp; and numeric ones.
std::string Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // A reference must end in ';' within 10 characters of the '&'. Otherwise the '&' is copied
        // as it is and the scan resumes right after it, so "&amp;" (end - i = 4) decodes but a
        // lone "&" stays.
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        static const std::pair<std::string_view, uint32_t> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
        bool done = false;
        for (const auto& [entity, code] : kNamed) {
            if (name == entity) {
                AppendUtf8(out, code);
                done = true;
            }
        }
        // Numeric form. In "#x41" the x selects base 16, the digits are "41", and the result is
        // 0x41, 'A'.
        if (!done && name.size() >= 2 && name[0] == '#') {
            const bool hex = Lower(name[1]) == 'x';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // The digits must be fully consumed and must start with a hex digit. This rejects the
            // sign and leading whitespace that strtoul would otherwise accept, as in "#-5" or "#
            // 5".
            if (!digits.empty() && *stop == '\0' &&
                std::isxdigit(static_cast<unsigned char>(digits[0])) != 0) {
                // The range test comes before the cast, so a huge value cannot wrap into a valid
                // code point.
                AppendUtf8(out, code > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(code));
                done = true;
            }
        }
        // An unrecognised reference leaves its '&' as literal text, and decoding continues with
        // the characters after it.
        if (!done) {
            out += text[i++];
            continue;
        }
        i = end + 1;
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two-byte "é" counts as
// one character.
size_t Utf8Length(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Single-pass tree builder. pos_ is the cursor into html_, open_ is the stack of open elements
// with the document root always at index 0, and count_ counts every node added.
class Reader {
public:
    explicit Reader(std::string_view html) : html_(html) {}

    // Stops at the end of input or once kMaxNodes nodes exist; anything left unread is dropped.
    // Text runs up to the next '<' and goes under the element on top of open_.
    Page Read() {
        Page page;
        page.root = std::make_unique<Node>();
        page.root->tag = "#document";
        open_.push_back(page.root.get());
        while (pos_ < html_.size() && count_ < kMaxNodes) {
            if (html_[pos_] == '<') {
                ReadMarkup();
            } else {
                const size_t end = std::min(html_.find('<', pos_), html_.size());
                AddText(html_.substr(pos_, end - pos_));
                pos_ = end;
            }
        }
        return page;
    }

private:
    // The new node's parent is the top of open_. The returned pointer stays valid as the children
    // vector grows, because each node sits in its own unique_ptr allocation.
    Node* Add(std::unique_ptr<Node> node) {
        ++count_;
        Node* parent = open_.back();
        node->parent = parent;
        parent->children.push_back(std::move(node));
        return parent->children.back().get();
    }

    void AddText(std::string_view raw) {
        std::string text = Decode(raw);
        if (text.empty()) {
            return;
        }
        auto node = std::make_unique<Node>();
        node->text = std::move(text);
        Add(std::move(node));
    }

    // An unterminated construct consumes the rest of the input.
    void SkipPast(std::string_view terminator) {
        const size_t end = html_.find(terminator, pos_);
        pos_ = end == std::string_view::npos ? html_.size() : end + terminator.size();
    }

    std::string ReadName() {
        std::string name;
        while (pos_ < html_.size() && IsNameChar(html_[pos_])) {
            name += Lower(html_[pos_++]);
        }
        return name;
    }

    void SkipSpaces() {
        while (pos_ < html_.size() && IsSpace(html_[pos_])) {
            ++pos_;
        }
    }

    void ReadMarkup() {
        // The comment test must come before the "<!" test, which would otherwise end a comment at
        // its first '>'.
        if (html_.substr(pos_, 4) == "<!--") {
            pos_ += 4;
            SkipPast("-->");
            return;
        }
        if (html_.substr(pos_, 2) == "<!" || html_.substr(pos_, 2) == "<?") {
            SkipPast(">");
            return;
        }
        const bool closing = html_.substr(pos_, 2) == "</";
        const size_t start = pos_;
        pos_ += closing ? 2 : 1;
        std::string tag = ReadName();
        if (tag.empty()) {
            // Not a tag: the '<' is text.
            pos_ = start + 1;
            AddText("<");
            return;
        }
        if (closing) {
            // Anything in an end tag after its name is skipped.
            SkipPast(">");
            Close(tag);
            return;
        }
        auto node = std::make_unique<Node>();
        node->tag = tag;
        // Attributes are consumed through the '>' before the element is added, so pos_ already
        // sits at the element's content.
        const bool selfClosed = ReadAttributes(*node);
        Node* element = Add(std::move(node));
        // Finds each "</" and compares the next bytes case-insensitively with "</tag". For script,
        // "</SCRIPT>" ends the content, while "</div>" is stepped over by end += 2. With no match,
        // the content runs to the end of the input.
        if (IsRawText(tag)) {
            const std::string terminator = "</" + tag;
            size_t end = pos_;
            while (true) {
                end = html_.find("</", end);
                if (end == std::string_view::npos) {
                    end = html_.size();
                    break;
                }
                std::string candidate;
                for (size_t k = 0; k < terminator.size() && end + k < html_.size(); ++k) {
                    candidate += Lower(html_[end + k]);
                }
                if (candidate == terminator) {
                    break;
                }
                end += 2;
            }
            const std::string_view raw = html_.substr(pos_, end - pos_);
            // Script and style text is kept byte for byte; title and textarea text has its
            // references decoded.
            element->text = tag == "script" || tag == "style" ? std::string(raw) : Decode(raw);
            pos_ = end;
            SkipPast(">");
            return;
        }
        // Only elements that can hold children are pushed, and only while open_ is below
        // kMaxDepth. Past that depth, later elements nest under the deepest open one instead of
        // going deeper, which bounds the recursion in Layout and the tree walks.
        if (!selfClosed && !IsVoid(tag) && static_cast<int>(open_.size()) < kMaxDepth) {
            open_.push_back(element);
        }
    }

    // Reads attributes up to and past the tag's '>'; true for "/>".
    bool ReadAttributes(Node& node) {
        while (true) {
            SkipSpaces();
            if (pos_ >= html_.size()) {
                return false;
            }
            const char c = html_[pos_];
            if (c == '>') {
                ++pos_;
                return false;
            }
            // A '/' not followed by '>' is skipped, so "<a / href=x>" still reads href.
            if (c == '/') {
                ++pos_;
                if (pos_ < html_.size() && html_[pos_] == '>') {
                    ++pos_;
                    return true;
                }
                continue;
            }
            std::string name;
            // A name may begin with '/' but ends at the next one, so in "<p a/>" the name is "a"
            // and the "/>" still self-closes.
            while (pos_ < html_.size() && !IsSpace(html_[pos_]) && html_[pos_] != '>' &&
                   html_[pos_] != '=' && (html_[pos_] != '/' || name.empty())) {
                name += Lower(html_[pos_++]);
            }
            // Reached on a stray '=' as in "<p =x>"; the one-character step guarantees progress.
            if (name.empty()) {
                ++pos_;
                continue;
            }
            SkipSpaces();
            std::string value;
            if (pos_ < html_.size() && html_[pos_] == '=') {
                ++pos_;
                SkipSpaces();
                if (pos_ < html_.size() && (html_[pos_] == '"' || html_[pos_] == '\'')) {
                    const char quote = html_[pos_++];
                    // An unclosed quote takes the rest of the input as the value, and pos_ is
                    // clamped to the end.
                    const size_t end = std::min(html_.find(quote, pos_), html_.size());
                    value = Decode(html_.substr(pos_, end - pos_));
                    pos_ = std::min(end + 1, html_.size());
                } else {
                    const size_t begin = pos_;
                    // An unquoted value ends only at whitespace or '>', so "<a href=x/>" gives
                    // href "x/" and is not self-closed.
                    while (pos_ < html_.size() && !IsSpace(html_[pos_]) && html_[pos_] != '>') {
                        ++pos_;
                    }
                    value = Decode(html_.substr(begin, pos_ - begin));
                }
            }
            // Of duplicate attributes, only the first is kept.
            if (node.Attribute(name) == nullptr) {
                node.attributes.emplace_back(std::move(name), std::move(value));
            }
        }
    }

    // An end tag closes the nearest open element of its name, and every
    // element opened inside it; an end tag with no open element is ignored.
    void Close(const std::string& tag) {
        // Scans from the top down, stopping above index 0 so the root is never popped. resize(i)
        // drops the match and everything above it: with [root, html, body, p, b], "</p>" leaves
        // [root, html, body].
        for (size_t i = open_.size(); i-- > 1;) {
            if (open_[i]->tag == tag) {
                open_.resize(i);
                return;
            }
        }
    }

    std::string_view html_;
    size_t pos_ = 0;
    size_t count_ = 0;
    std::vector<Node*> open_;
};

// Pre-order search, so the result is the first match in document order, the node itself included.
Node* FindFirst(Node& node, std::string_view tag) {
    if (node.tag == tag) {
        return &node;
    }
    for (auto& child : node.children) {
        if (Node* found = FindFirst(*child, tag)) {
            return found;
        }
    }
    return nullptr;
}

// strtol reads the leading digits: "100px" gives 100, "abc" gives 0, and the result is clamped to
// 0..kMaxObjectSize. A missing or empty attribute gives the fallback.
int SizeAttribute(const Node& node, std::string_view name, int fallback) {
    const std::string* value = node.Attribute(name);
    if (value == nullptr || value->empty()) {
        return fallback;
    }
    const long number = std::strtol(value->c_str(), nullptr, 10);
    return static_cast<int>(std::clamp(number, 0L, static_cast<long>(kMaxObjectSize)));
}

// Empty boxes are ignored, so a container whose children have no boxes keeps the empty all-zero
// box, which hit testing never enters.
Box Union(const Box& a, const Box& b) {
    if (a.Empty()) {
        return b;
    }
    if (b.Empty()) {
        return a;
    }
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// y_ is the running top of the next line and width_ the widest right edge placed so far.
class Layout {
public:
    explicit Layout(Page& page) : page_(page) {}

    void Run() {
        // A title reserves kTitleHeight + 4 = 28 pixels below the margin, so the first line starts
        // at y 36 instead of 8.
        y_ = kMargin + (page_.hasTitle ? kTitleHeight + 4 : 0);
        Flow(*page_.body);
        page_.body->box = {0, 0, std::max(width_ + kMargin, kMargin), y_ + kMargin};
        page_.contentWidth = page_.body->box.right;
        page_.contentHeight = page_.body->box.bottom;
        PlaceAreas(*page_.root);
    }

private:
    // Each text run, image and frame gets a line of its own, and br adds an empty line. Head-type
    // elements are skipped, so their boxes stay empty; any other element is laid out recursively
    // and takes the union of its children's boxes.
    void Flow(Node& node) {
        for (auto& child : node.children) {
            Node& c = *child;
            if (!c.IsElement()) {
                const std::string text = CollapseSpaces(c.text);
                if (!text.empty()) {
                    // Laid out from the collapsed text, without changing the node. "Hello world"
                    // is 11 × 8 = 88 pixels wide; the length is capped at 1000 characters (8000
                    // pixels).
                    const int width =
                        static_cast<int>(std::min<size_t>(Utf8Length(text), 1000)) * kCharWidth;
                    Place(c, width, kTextHeight, kLineHeight - kTextHeight);
                }
            } else if (c.tag == "br") {
                y_ += kLineHeight;
            } else if (c.tag == "img") {
                // A 16×16 default image advances y by max(16 + 4, 20) = 20.
                Place(c, SizeAttribute(c, "width", 16), SizeAttribute(c, "height", 16), 4);
            } else if (c.tag == "iframe" || c.tag == "frame") {
                // A 300×150 default frame advances y by 154.
                Place(c, SizeAttribute(c, "width", 300), SizeAttribute(c, "height", 150), 4);
            } else if (!IsOneOf(c.tag, {"head", "title", "meta", "script", "style", "map", "link",
                                        "base"})) {
                Flow(c);
                Box box;
                for (auto& grandchild : c.children) {
                    box = Union(box, grandchild->box);
                }
                c.box = box;
            }
        }
    }

    void Place(Node& node, int width, int height, int gap) {
        node.box = {kMargin, y_, kMargin + width, y_ + height};
        width_ = std::max(width_, kMargin + width);
        // Each item advances y by at least one line, even when it is zero pixels tall.
        y_ += std::max(height + gap, kLineHeight);
    }

    // Areas take their boxes from the image that uses their map.
    void PlaceAreas(Node& node) {
        // Runs after Flow, so image boxes are final. The map is searched from the root, so it can
        // sit anywhere in the page.
        if (node.tag == "img") {
            const std::string* usemap = node.Attribute("usemap");
            // usemap must be '#' followed by at least one character.
            if (usemap != nullptr && usemap->size() > 1 && (*usemap)[0] == '#') {
                PlaceMap(node, usemap->substr(1), *page_.root);
            }
        }
        for (auto& child : node.children) {
            PlaceAreas(*child);
        }
    }

    // Every map with a matching name is applied, not only the first, but only its direct area
    // children are placed. The search does not descend into maps.
    void PlaceMap(const Node& image, const std::string& name, Node& node) {
        if (node.tag == "map") {
            const std::string* mapName = node.Attribute("name");
            if (mapName != nullptr && *mapName == name) {
                for (auto& area : node.children) {
                    if (area->tag == "area") {
                        PlaceArea(image, *area);
                    }
                }
            }
            return;
        }
        for (auto& child : node.children) {
            PlaceMap(image, name, *child);
        }
    }

    // Reads four integers separated by commas or spaces, each clamped to 0..kMaxObjectSize. With
    // fewer than four, the area keeps its box. For example, coords "30,40,10,20" on an image at
    // (8,36) give x 10..30 and y 20..40, a box of 18,56 to 38,76.
    static void PlaceArea(const Node& image, Node& area) {
        const std::string* coords = area.Attribute("coords");
        if (coords == nullptr) {
            return;
        }
        long values[4] = {};
        const char* cursor = coords->c_str();
        for (long& value : values) {
            char* stop = nullptr;
            value =
                std::clamp(std::strtol(cursor, &stop, 10), 0L, static_cast<long>(kMaxObjectSize));
            if (stop == cursor) {
                return;
            }
            cursor = stop;
            while (*cursor == ',' || *cursor == ' ') {
                ++cursor;
            }
        }
        // Corners may come in any order.
        const int x1 = static_cast<int>(std::min(values[0], values[2]));
        const int x2 = static_cast<int>(std::max(values[0], values[2]));
        const int y1 = static_cast<int>(std::min(values[1], values[3]));
        const int y2 = static_cast<int>(std::max(values[1], values[3]));
        area.box = {image.box.left + x1, image.box.top + y1, image.box.left + x2,
                    image.box.top + y2};
    }

    Page& page_;
    int y_ = 0;
    int width_ = 0;
};

// Searches the whole page, so the first area in document order that holds the point wins, even one
// from another image's map.
const Node* AreaAt(const Node& node, int x, int y) {
    if (node.tag == "area" && node.box.Contains(x, y)) {
        return &node;
    }
    for (const auto& child : node.children) {
        if (const Node* area = AreaAt(*child, x, y)) {
            return area;
        }
    }
    return nullptr;
}

// Descends into the first element child whose box holds the point; text nodes are never returned,
// so a point on text yields its element. An image with usemap tries the areas first, and when no
// area matches, the recursion into the childless image returns the image itself.
const Node* DeepestAt(const Page& page, const Node& node, int x, int y) {
    for (const auto& child : node.children) {
        if (!child->IsElement() || !child->box.Contains(x, y)) {
            continue;
        }
        if (child->tag == "img" && child->Attribute("usemap") != nullptr) {
            if (const Node* area = AreaAt(*page.root, x, y)) {
                return area;
            }
        }
        return DeepestAt(page, *child, x, y);
    }
    return &node;
}

// Pre-order, skipping text nodes.
void CollectElements(const Node& node, std::vector<const Node*>& out) {
    for (const auto& child : node.children) {
        if (child->IsElement()) {
            out.push_back(child.get());
            CollectElements(*child, out);
        }
    }
}

}  // namespace

// Linear search for an exact match. Stored names are lower-case, so a mixed-case name never
// matches.
const std::string* Node::Attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The space flag is set only once output exists, and a space is written only before the next
// visible character. So "  a \n b  " becomes "a b".
std::string CollapseSpaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (IsSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

Page ParsePage(std::string_view html) {
    Page page = Reader(html).Read();
    // When there is no body, one is made and every top-level node, head and title included, is
    // moved under it and re-parented.
    page.body = FindFirst(*page.root, "body");
    if (page.body == nullptr) {
        auto body = std::make_unique<Node>();
        body->tag = "body";
        body->parent = page.root.get();
        body->children = std::move(page.root->children);
        for (auto& child : body->children) {
            child->parent = body.get();
        }
        page.root->children.clear();
        page.root->children.push_back(std::move(body));
        page.body = page.root->children.back().get();
    }
    // The first title in document order, with its whitespace collapsed.
    if (const Node* title = FindFirst(*page.root, "title")) {
        page.hasTitle = true;
        page.title = CollapseSpaces(title->text);
    }
    Layout(page).Run();
    return page;
}

const Node* HitTest(const Page& page, int x, int y) {
    // Only negative coordinates are rejected here; any other point starts the search at the body.
    if (page.body == nullptr || x < 0 || y < 0) {
        return nullptr;
    }
    return DeepestAt(page, *page.body, x, y);
}

std::vector<const Node*> Elements(const Node& root) {
    std::vector<const Node*> out;
    CollectElements(root, out);
    return out;
}

// The node itself is tested first, and the walk ends at the root, whose parent is null.
const Node* Closest(const Node* node, std::string_view tag) {
    for (; node != nullptr; node = node->parent) {
        if (node->tag == tag) {
            return node;
        }
    }
    return nullptr;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
    const std::string ref = CollapseSpaces(reference);
    const size_t colon = ref.find(':');
    // A colon counts as a scheme only when it is not first and comes before any '/', '?' or '#':
    // "mailto:x" is absolute, while "a/b:c" is relative.
    const size_t firstSpecial = ref.find_first_of("/?#");
    if (colon != std::string::npos && colon > 0 &&
        (firstSpecial == std::string::npos || colon < firstSpecial)) {
        return ref;  // Already absolute.
    }
    const size_t schemeEnd = base.find("://");
    // A base with no "://", such as about:blank, cannot anchor a relative reference, so the
    // reference is returned unresolved.
    if (schemeEnd == std::string_view::npos) {
        return ref;
    }
    if (ref.empty()) {
        return std::string(base.substr(0, base.find('#')));
    }
    if (ref.rfind("//", 0) == 0) {
        return std::string(base.substr(0, schemeEnd + 1)) + ref;
    }
    const size_t pathStart = std::min(base.find('/', schemeEnd + 3), base.size());
    const std::string origin(base.substr(0, pathStart));
    if (ref[0] == '/') {
        return origin + ref;
    }
    const std::string_view path =
        base.substr(pathStart, base.find_first_of("?#", pathStart) - pathStart);
    if (ref[0] == '#') {
        return origin + std::string(base.substr(pathStart, base.find('#', pathStart) - pathStart)) +
               ref;
    }
    if (ref[0] == '?') {
        return origin + std::string(path) + ref;
    }
    const size_t lastSlash = path.rfind('/');
    std::string directory =
        lastSlash == std::string_view::npos ? "/" : std::string(path.substr(0, lastSlash + 1));
    std::string rest = ref;
    // Dot segments at the front of the reference.
    while (true) {
        if (rest.rfind("./", 0) == 0) {
            rest.erase(0, 2);
        } else if (rest.rfind("../", 0) == 0) {
            rest.erase(0, 3);
            if (directory.size() > 1) {
                directory.pop_back();
                directory.erase(directory.rfind('/') + 1);
            }
        } else {
            break;
        }
    }
    return origin + directory + rest;
}

}  // namespace standin
