// Holds the markup reader to the one it replaced, which decoded the whole
// text to UTF-16 first and then parsed that copy in place; that reader is
// kept here, and only here, as the reference. The first byte picks the
// encoding (UTF-8 or UTF-16 little-endian) and the whitespace flag; the rest
// is the document. Both must agree on success, on the error and its
// location, and on every name, value and link of the tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "ui/markup.h"

namespace {

// Aborts, so the fuzzer reports the input as a crash whenever the two readers disagree.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Space, or any of tab, line feed, vertical tab, form feed and carriage return (the range tab
// through carriage return).
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
// A name runs until NUL, whitespace, '/', '>' or '=', so in "<a/>" the name is "a" and in "<a=" it
// is also "a".
bool EndsName(char16_t c) { return c == 0 || IsSpace(c) || c == u'/' || c == u'>' || c == u'='; }

// The replaced reader: the same checks in the same order, on UTF-16 text.
class Reference {
public:
    // The tree written out as text, or the error and its location.
    std::u16string Read(std::u16string text, bool preserveWhitespace) {
        // Only the text before the first NUL is parsed; when there is none, find gives npos, min
        // turns it into size(), and erase removes nothing.
        text.erase(std::min(text.find(u'\0'), text.size()));
        text_ = std::move(text);
        collapse_ = !preserveWhitespace;
        // Same shape as the error string built from the reader under test, so an error matches
        // only when both the message and the location agree.
        if (!Parse()) return u"error " + message_ + u"|" + location_;
        std::u16string out;
        Dump(0, out);
        return out;
    }

private:
    // Marks a missing parent, child or next link.
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Element {
        // Every field is an offset into text_. The name, attribute names and values and the data
        // become NUL-terminated strings once Parse writes its terminators. A self-closing
        // element's data is text_.size(), which reads as an empty string.
        size_t name = 0, parent = kNone, child = kNone, next = kNone, data = 0;
        std::vector<std::pair<size_t, size_t>> attributes;
    };

    // Reading past the end yields NUL, so every scan stops at the end just as it would at a NUL.
    char16_t At(size_t p) const { return p < text_.size() ? text_[p] : u'\0'; }
    size_t SkipSpace(size_t p) const {
        while (IsSpace(At(p))) ++p;
        return p;
    }

    // Keeps at most kMaxErrorLocation units from p. A high surrogate cut off at that limit is
    // dropped, so the location never ends in half a pair. Returns false so callers can write
    // return Fail(...).
    bool Fail(const char* message, size_t p) {
        message_ = kts::Utf8ToUtf16(message);
        location_ = p < text_.size() ? text_.substr(p, SkinUI::CMarkup::kMaxErrorLocation) : u"";
        if (location_.size() == SkinUI::CMarkup::kMaxErrorLocation && location_.back() >= 0xD800 &&
            location_.back() <= 0xDBFF) {
            location_.pop_back();
        }
        return false;
    }

    // Rewrites text_[begin, end) in place and returns the new end, where Parse later puts a NUL.
    // Output never outruns input, so out <= in throughout. An unknown entity keeps its '&'. Only a
    // literal space starts a collapse, which then swallows any whitespace after it. With collapse,
    // "a &amp;  b" becomes "a & b".
    size_t Decode(size_t begin, size_t end, bool collapse) {
        static const std::u16string_view kNames[] = {u"amp;", u"lt;", u"gt;", u"quot;", u"apos;"};
        static const char16_t kCharacters[] = {u'&', u'<', u'>', u'"', u'\''};
        size_t out = begin;
        size_t in = begin;
        while (in < end) {
            const char16_t c = text_[in];
            if (c == u'&') {
                const std::u16string_view rest(text_.data() + in + 1, end - in - 1);
                size_t i = 0;
                while (i < 5 && rest.substr(0, kNames[i].size()) != kNames[i]) ++i;
                if (i < 5) {
                    text_[out++] = kCharacters[i];
                    in += 1 + kNames[i].size();
                    continue;
                }
            }
            text_[out++] = c;
            ++in;
            if (collapse && c == u' ') {
                while (in < end && IsSpace(text_[in])) ++in;
            }
        }
        return out;
    }

    // Elements are appended in document order. Open is the stack of unclosed elements, with each
    // one's name length and last child for sibling links. NULs are written only at the end,
    // because the positions they go to still hold the '>', '=', '<' or blanks the rest of the
    // parse reads.
    bool Parse() {
        struct Open {
            size_t element, nameLength, lastChild;
        };
        std::vector<Open> open;
        std::vector<size_t> terminators;
        // Top-level elements are chained as siblings, so more than one root is accepted.
        size_t lastRoot = kNone;
        size_t pos = 0;
        for (;;) {
            pos = SkipSpace(pos);
            const char16_t c = At(pos);
            // At the end of the text, any element still open fails, and so does a text with no
            // element at all.
            if (c == 0) {
                if (!open.empty()) return Fail("Expected end-tag start", pos);
                if (elements_.empty()) return Fail("Expected start tag", pos);
                break;
            }
            if (c != u'<') return Fail("Expected start tag", pos);
            const char16_t next = At(pos + 1);
            // The closing name must repeat the innermost open name unit for unit and be followed,
            // after blanks, by '>'. With "a" open, "</ab>" fails at 'b', and every such error is
            // reported at the name.
            if (next == u'/') {
                const size_t nameAt = pos + 2;
                if (open.empty()) return Fail("Unmatched closing tag", nameAt);
                const Open& current = open.back();
                if (text_.compare(nameAt, current.nameLength, text_,
                                  elements_[current.element].name, current.nameLength) != 0) {
                    return Fail("Unmatched closing tag", nameAt);
                }
                const size_t p = SkipSpace(nameAt + current.nameLength);
                if (At(p) != u'>') return Fail("Unmatched closing tag", nameAt);
                open.pop_back();
                pos = p + 1;
                continue;
            }
            // "<!" skips to the next "->" and "<?" to the next "?>", with no check for "--". The
            // search starts two units on, so "<!->" is already a complete comment.
            if (next == u'!' || next == u'?') {
                const std::u16string_view close = next == u'!' ? u"->" : u"?>";
                const size_t end = text_.find(close.data(), pos + 2, close.size());
                if (end == std::u16string::npos) {
                    return Fail(next == u'!' ? "Unterminated comment"
                                             : "Unterminated processing instruction",
                                pos);
                }
                pos = end + close.size();
                continue;
            }
            const size_t nameAt = pos + 1;
            size_t p = nameAt;
            while (!EndsName(At(p))) ++p;
            if (p == nameAt) return Fail("Error parsing element name", nameAt);
            const size_t nameLength = p - nameAt;
            // The name's end becomes a NUL once parsing succeeds.
            terminators.push_back(p);
            const size_t index = elements_.size();
            Element element;
            element.name = nameAt;
            // Each element is linked either after the previous root or as the last child of the
            // innermost open element. The links are set before the element is pushed, since index
            // is already its future position.
            if (open.empty()) {
                if (lastRoot != kNone) elements_[lastRoot].next = index;
                lastRoot = index;
            } else {
                Open& parent = open.back();
                element.parent = parent.element;
                if (parent.lastChild == kNone) {
                    elements_[parent.element].child = index;
                } else {
                    elements_[parent.lastChild].next = index;
                }
                parent.lastChild = index;
            }
            for (;;) {
                p = SkipSpace(p);
                const char16_t a = At(p);
                if (a == 0 || a == u'/' || a == u'>') break;
                const size_t attributeName = p;
                while (!EndsName(At(p))) ++p;
                if (p == attributeName) return Fail("Error while parsing attributes", p);
                const size_t attributeNameEnd = p;
                p = SkipSpace(p);
                if (At(p) != u'=') return Fail("Error while parsing attributes", p);
                p = SkipSpace(p + 1);
                if (At(p) != u'"') return Fail("Expected attribute value", p);
                const size_t value = p + 1;
                const size_t quote = text_.find(u'"', value);
                if (quote == std::u16string::npos) {
                    return Fail("Error while parsing attribute string", value);
                }
                const size_t valueEnd = Decode(value, quote, false);
                // Attributes beyond kMaxAttributes are still parsed and decoded, but they are
                // neither stored nor terminated.
                if (element.attributes.size() < SkinUI::CMarkupNode::kMaxAttributes) {
                    element.attributes.emplace_back(attributeName, value);
                    terminators.push_back(attributeNameEnd);
                    terminators.push_back(valueEnd);
                }
                p = quote + 1;
            }
            // A self-closing element is pushed but never opened, and its data is the empty string
            // at the end of text_.
            if (At(p) == u'/') {
                if (At(p + 1) != u'>') return Fail("Expected start-tag closing", p);
                element.data = text_.size();
                elements_.push_back(element);
                pos = p + 2;
                continue;
            }
            if (At(p) != u'>') return Fail("Expected start-tag closing", p);
            const size_t content = p + 1;
            // Content runs up to the next '<' and is decoded with the whitespace flag. Its
            // terminator may later overwrite that '<', once it is no longer needed.
            const size_t less = text_.find(u'<', content);
            if (less == std::u16string::npos) return Fail("Expected end-tag start", content);
            terminators.push_back(Decode(content, less, collapse_));
            element.data = content;
            elements_.push_back(element);
            open.push_back({index, nameLength, kNone});
            pos = less;
        }
        // All the terminators are written together, now that no scan reads the text any more.
        for (size_t t : terminators) text_[t] = u'\0';
        return true;
    }

    const char16_t* TextAt(size_t p) const { return text_.c_str() + p; }

    // Depth first, without recursion; "(" opens children, ")" closes them.
    void Dump(size_t index, std::u16string& out) const {
        // After an element without children, the walk climbs while there is no next sibling,
        // writing ")" for each parent reached. For "<a><b/></a><c/>" it gives "<a>(<b>)<c>".
        while (index != kNone) {
            const Element& e = elements_[index];
            out += u"<" + std::u16string(TextAt(e.name));
            for (const auto& [name, value] : e.attributes) {
                out += u" " + std::u16string(TextAt(name)) + u"=" + TextAt(value);
            }
            out += u">" + std::u16string(TextAt(e.data));
            if (e.child != kNone) {
                out += u"(";
                index = e.child;
                continue;
            }
            while (index != kNone && elements_[index].next == kNone) {
                index = elements_[index].parent;
                if (index != kNone) out += u")";
            }
            if (index != kNone) index = elements_[index].next;
        }
    }

    std::u16string text_;
    std::vector<Element> elements_;
    bool collapse_ = false;
    std::u16string message_;
    std::u16string location_;
};

// The same text for the reader under test, through its public interface.
std::u16string Dump(const SkinUI::CMarkup& markup) {
    // Walks the tree in the same order and writes the same text as Reference::Dump, so the two
    // strings are equal only when the trees match.
    if (!markup.IsValid()) {
        return u"error " + markup.GetLastErrorMessage() + u"|" + markup.GetLastErrorLocation();
    }
    std::u16string out;
    SkinUI::CMarkupNode node = markup.GetRoot();
    while (node.IsValid()) {
        out += u"<" + std::u16string(node.GetName());
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            out +=
                u" " + std::u16string(node.GetAttributeName(i)) + u"=" + node.GetAttributeValue(i);
        }
        out += u">" + std::u16string(node.GetValue());
        if (node.HasChildren()) {
            out += u"(";
            node = node.GetChild();
            continue;
        }
        while (node.IsValid() && !node.HasSiblings()) {
            node = node.GetParent();
            if (node.IsValid()) out += u")";
        }
        if (node.IsValid()) node = node.GetSibling();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is needed for the flags.
    if (size == 0) return 0;
    // Bit 0 picks UTF-16 and a clear bit 7 means preserve whitespace.
    const bool utf16 = (data[0] & 1) != 0;
    const bool preserve = (data[0] & 0x80) == 0;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;

    std::u16string decoded;
    std::vector<uint8_t> input;
    if (utf16) {
        // The reader gets the byte-order mark FF FE before the units, while the reference gets the
        // units alone. An odd trailing byte is dropped from both.
        input = {0xFF, 0xFE};
        for (size_t i = 0; i + 1 < length; i += 2) {
            decoded.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            input.push_back(bytes[i]);
            input.push_back(bytes[i + 1]);
        }
    } else {
        // A leading byte-order mark would be skipped by one reader only.
        if (length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return 0;
        // The reference decodes only the bytes before the first NUL, while the reader under test
        // is given every byte.
        const void* nul = length > 0 ? std::memchr(bytes, 0, length) : nullptr;
        const size_t kept =
            nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : length;
        decoded = kts::Utf8ToUtf16(bytes, kept);
        input.assign(bytes, bytes + length);
    }

    SkinUI::CMarkup markup;
    markup.SetPreserveWhitespace(preserve);
    markup.LoadFromMem(input.data(), input.size(),
                       utf16 ? SkinUI::MarkupEncoding::Utf16 : SkinUI::MarkupEncoding::Utf8);
    // A fresh Reference each time, since Parse appends to elements_.
    Check(Dump(markup) == Reference().Read(decoded, preserve));
    return 0;
}
