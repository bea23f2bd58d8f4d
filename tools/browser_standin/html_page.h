// The stand-in browser control's model of a fetched page: a forgiving HTML
// reader that builds an element tree, a fixed-pitch block layout that gives
// every element a box in document coordinates, hit testing over those boxes
// (image maps included) and address resolution. No Windows here, so that
// hostile pages are tried natively under the sanitizers and the fuzzer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Node {
    // Lower-case element name; empty for a text node.
    std::string tag;
    // A text node's text, or the raw content of script, style and title.
    std::string text;
    // Names lower-case, values with character references decoded.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    Box box;

    bool IsElement() const { return !tag.empty(); }
    const std::string* Attribute(std::string_view name) const;
};

// Bounds that keep a hostile page from exhausting the stack or the memory.
inline constexpr int kMaxDepth = 200;
inline constexpr size_t kMaxNodes = 50000;

// Layout constants: fixed-pitch text, one item a line.
inline constexpr int kMargin = 8;
inline constexpr int kLineHeight = 20;
inline constexpr int kCharWidth = 8;
inline constexpr int kTextHeight = 16;
inline constexpr int kTitleHeight = 24;
inline constexpr int kMaxObjectSize = 4096;

struct Page {
    std::unique_ptr<Node> root;
    // The body element; one is made when the page has none.
    Node* body = nullptr;
    bool hasTitle = false;
    std::string title;
    int contentWidth = 0;
    int contentHeight = 0;
};

// Reads any bytes as HTML and lays the page out; never fails.
Page ParsePage(std::string_view html);

// The deepest element under a point in document coordinates: an image
// map's area before its image, the body when nothing else is there, null
// outside the body.
const Node* HitTest(const Page& page, int x, int y);

// Every element under `root` in document order, `root` excluded.
std::vector<const Node*> Elements(const Node& root);

// The nearest ancestor-or-self element with that tag, or null.
const Node* Closest(const Node* node, std::string_view tag);

// An address in `reference` resolved against the document address `base`.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// Whitespace runs collapsed to one space, ends trimmed.
std::string CollapseSpaces(std::string_view text);

}  // namespace standin
