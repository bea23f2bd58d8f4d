#include "ui/markup.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "ui/platform.h"
#include "ui/skin_resources.h"

namespace SkinUI {

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Element and attribute names run to white space, "/", ">" or "=".
bool EndsName(char16_t c) { return c == 0 || IsSpace(c) || c == u'/' || c == u'>' || c == u'='; }

struct Entity {
    std::u16string_view name;  // with the closing ";"
    char16_t character;
};

constexpr Entity kEntities[] = {
    {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''},
};

const char16_t kEmpty[] = u"";

}  // namespace

// ---- CMarkupNode ----

CMarkupNode CMarkupNode::GetParent() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e || e->parent == CMarkup::kNone) return {};
    return {owner_, e->parent};
}

CMarkupNode CMarkupNode::GetSibling() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e || e->next == CMarkup::kNone) return {};
    return {owner_, e->next};
}

CMarkupNode CMarkupNode::GetChild() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e || e->child == CMarkup::kNone) return {};
    return {owner_, e->child};
}

CMarkupNode CMarkupNode::GetChild(std::u16string_view name) const {
    for (CMarkupNode child = GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (name == child.GetName()) return child;
    }
    return {};
}

bool CMarkupNode::HasChildren() const { return GetChild().IsValid(); }

bool CMarkupNode::HasSiblings() const { return GetSibling().IsValid(); }

const char16_t* CMarkupNode::GetName() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    return e ? owner_->TextAt(e->name) : kEmpty;
}

const char16_t* CMarkupNode::GetValue() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    return e ? owner_->TextAt(e->data) : kEmpty;
}

int CMarkupNode::GetAttributeCount() const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    return e ? static_cast<int>(e->attributeCount) : 0;
}

const char16_t* CMarkupNode::GetAttributeName(int index) const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e || index < 0 || static_cast<size_t>(index) >= e->attributeCount) return kEmpty;
    return owner_->TextAt(owner_->attributes_[e->firstAttribute + index].name);
}

const char16_t* CMarkupNode::GetAttributeValue(int index) const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e || index < 0 || static_cast<size_t>(index) >= e->attributeCount) return kEmpty;
    return owner_->TextAt(owner_->attributes_[e->firstAttribute + index].value);
}

const char16_t* CMarkupNode::GetAttributeValue(std::u16string_view name) const {
    const auto* e = owner_ ? owner_->ElementAt(element_) : nullptr;
    if (!e) return nullptr;
    for (size_t i = 0; i < e->attributeCount; ++i) {
        const CMarkup::Attribute& a = owner_->attributes_[e->firstAttribute + i];
        if (name == owner_->TextAt(a.name)) return owner_->TextAt(a.value);
    }
    return nullptr;
}

bool CMarkupNode::HasAttribute(std::u16string_view name) const {
    return GetAttributeValue(name) != nullptr;
}

// ---- CMarkup ----

CMarkupNode CMarkup::GetRoot() const {
    if (elements_.empty()) return {};
    return {this, 0};
}

const CMarkup::Element* CMarkup::ElementAt(size_t index) const {
    return index < elements_.size() ? &elements_[index] : nullptr;
}

void CMarkup::Release() {
    text_.clear();
    elements_.clear();
    attributes_.clear();
}

bool CMarkup::Load(std::u16string_view xml) {
    errorMessage_.clear();
    errorLocation_.clear();
    return ParseText(std::u16string(xml));
}

bool CMarkup::LoadFromMem(const uint8_t* bytes, size_t size, MarkupEncoding encoding) {
    errorMessage_.clear();
    errorLocation_.clear();
    Release();
    if (!bytes) size = 0;
    switch (encoding) {
        case MarkupEncoding::Utf8: {
            if (size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                bytes += 3;
                size -= 3;
            }
            // Only a NUL byte decodes to NUL: the text is cut before decoding.
            const void* nul = size > 0 ? std::memchr(bytes, 0, size) : nullptr;
            if (nul != nullptr)
                size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
            return ParseText(kts::Utf8ToUtf16(bytes, size));
        }
        case MarkupEncoding::Ansi:
            return ParseText(AnsiToUtf16(bytes, size));
        case MarkupEncoding::Utf16: {
            const bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
            const bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
            if (!little && !big) return Fail("UTF-16 text must start with a byte-order mark", 0);
            // A trailing odd byte is no whole character and is dropped.
            std::u16string text((size - 2) / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i) {
                const uint8_t first = bytes[2 + 2 * i];
                const uint8_t second = bytes[3 + 2 * i];
                text[i] = little ? static_cast<char16_t>(first | (second << 8))
                                 : static_cast<char16_t>((first << 8) | second);
            }
            return ParseText(std::move(text));
        }
    }
    return Fail("Unknown text encoding", 0);
}

bool CMarkup::LoadFromFile(std::u16string_view name, MarkupEncoding encoding) {
    errorMessage_.clear();
    errorLocation_.clear();
    Release();
    std::vector<uint8_t> bytes;
    const char* error = nullptr;
    if (!SkinResources::ReadFile(name, bytes, &error)) {
        return Fail(error ? error : "Error opening file", 0);
    }
    return LoadFromMem(bytes.data(), bytes.size(), encoding);
}

bool CMarkup::Fail(const char* message, size_t position) {
    errorMessage_ = kts::Utf8ToUtf16(message);
    if (errorMessage_.size() > kMaxErrorMessage) errorMessage_.resize(kMaxErrorMessage);
    errorLocation_ = position < text_.size() ? text_.substr(position, kMaxErrorLocation) : u"";
    // Never end the location with half of a surrogate pair.
    if (errorLocation_.size() == kMaxErrorLocation && errorLocation_.back() >= 0xD800 &&
        errorLocation_.back() <= 0xDBFF) {
        errorLocation_.pop_back();
    }
    Release();
    return false;
}

bool CMarkup::ParseText(std::u16string text) {
    Release();
    // The text ends at its first NUL, as a C string would.
    const auto nul = std::find(text.begin(), text.end(), u'\0');
    text.erase(nul, text.end());
    text_ = std::move(text);
    return Parse();
}

char16_t CMarkup::At(size_t position) const {
    return position < text_.size() ? text_[position] : u'\0';
}

size_t CMarkup::SkipSpace(size_t position) const {
    while (IsSpace(At(position))) ++position;
    return position;
}

size_t CMarkup::Decode(size_t begin, size_t end, bool collapseSpaces) {
    size_t out = begin;
    size_t in = begin;
    while (in < end) {
        const char16_t c = text_[in];
        if (c == u'&') {
            const std::u16string_view rest(text_.data() + in + 1, end - in - 1);
            bool replaced = false;
            for (const Entity& entity : kEntities) {
                if (kts::StartsWith(rest, entity.name)) {
                    text_[out++] = entity.character;
                    in += 1 + entity.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        text_[out++] = c;
        ++in;
        if (collapseSpaces && c == u' ') {
            while (in < end && IsSpace(text_[in])) ++in;
        }
    }
    return out;
}

// Reads the text iteratively with an explicit stack of open elements, so
// nesting depth costs heap, not call stack. Terminators are collected and
// written once everything is read: a name's terminator lands on the
// character that ended it, which the reader still has to look at.
bool CMarkup::Parse() {
    struct Open {
        size_t element;
        size_t nameLength;
        size_t lastChild;
    };
    std::vector<Open> open;
    std::vector<size_t> terminators;
    size_t lastRoot = kNone;
    size_t pos = 0;

    for (;;) {
        pos = SkipSpace(pos);
        const char16_t c = At(pos);
        if (c == 0) {
            if (!open.empty()) return Fail("Expected end-tag start", pos);
            if (elements_.empty()) return Fail("Expected start tag", pos);
            break;
        }
        if (c != u'<') return Fail("Expected start tag", pos);

        const char16_t next = At(pos + 1);
        if (next == u'/') {
            const size_t nameAt = pos + 2;
            if (open.empty()) return Fail("Unmatched closing tag", nameAt);
            const Open& current = open.back();
            const size_t startName = elements_[current.element].name;
            if (text_.compare(nameAt, current.nameLength, text_, startName, current.nameLength) !=
                0) {
                return Fail("Unmatched closing tag", nameAt);
            }
            size_t p = SkipSpace(nameAt + current.nameLength);
            if (At(p) != u'>') return Fail("Unmatched closing tag", nameAt);
            open.pop_back();
            pos = p + 1;
            continue;
        }
        if (next == u'!' || next == u'?') {
            const std::u16string_view close = next == u'!' ? u"->" : u"?>";
            const size_t end = text_.find(close.data(), pos + 2, close.size());
            if (end == std::u16string::npos) {
                return Fail(
                    next == u'!' ? "Unterminated comment" : "Unterminated processing instruction",
                    pos);
            }
            pos = end + close.size();
            continue;
        }

        // A new element.
        const size_t nameAt = pos + 1;
        size_t p = nameAt;
        while (!EndsName(At(p))) ++p;
        if (p == nameAt) return Fail("Error parsing element name", nameAt);
        const size_t nameLength = p - nameAt;
        terminators.push_back(p);

        const size_t index = elements_.size();
        Element element;
        element.name = nameAt;
        element.firstAttribute = attributes_.size();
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
            if (element.attributeCount < CMarkupNode::kMaxAttributes) {
                attributes_.push_back({attributeName, value});
                ++element.attributeCount;
                terminators.push_back(attributeNameEnd);
                terminators.push_back(valueEnd);
            }
            p = quote + 1;
        }

        if (At(p) == u'/') {
            if (At(p + 1) != u'>') return Fail("Expected start-tag closing", p);
            // An empty element's text is the empty string at the buffer's end.
            element.data = text_.size();
            elements_.push_back(element);
            pos = p + 2;
            continue;
        }
        if (At(p) != u'>') return Fail("Expected start-tag closing", p);

        const size_t content = p + 1;
        const size_t less = text_.find(u'<', content);
        if (less == std::u16string::npos) return Fail("Expected end-tag start", content);
        terminators.push_back(Decode(content, less, !preserveWhitespace_));
        element.data = content;
        elements_.push_back(element);
        open.push_back({index, nameLength, kNone});
        pos = less;
    }

    for (size_t t : terminators) text_[t] = u'\0';
    return true;
}

}  // namespace SkinUI
