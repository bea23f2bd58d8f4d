#include "ui/markup.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "ui/platform.h"
#include "ui/skin_resources.h"

namespace SkinUI {

namespace {

// What each byte is to the reader, one bit a role. Bytes of 0x80 and above,
// parts of longer sequences, have every role but white space, so that every
// run of plain bytes stops at them.
enum : uint8_t {
    kSpace = 1,
    kNameEnd = 2,       // white space, "/", ">", "="
    kValueStop = 4,     // the closing quote, "&"
    kTextStop = 8,      // "<", "&"
    kCollapseStop = 16  // " ", when white space collapses
};

struct ByteRoles {
    uint8_t of[256];
};

constexpr ByteRoles MakeRoles() {
    ByteRoles roles{};
    for (int c = 0x80; c < 256; ++c) roles.of[c] = static_cast<uint8_t>(0xFF & ~kSpace);
    const auto add = [&roles](char c, int role) {
        roles.of[static_cast<uint8_t>(c)] |= static_cast<uint8_t>(role);
    };
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) add(c, kSpace | kNameEnd);
    add(' ', kCollapseStop);
    add('/', kNameEnd);
    add('>', kNameEnd);
    add('=', kNameEnd);
    add('"', kValueStop);
    add('<', kTextStop);
    add('&', kValueStop | kTextStop);
    return roles;
}

constexpr ByteRoles kRoles = MakeRoles();

bool Has(uint8_t c, uint8_t roles) { return (kRoles.of[c] & roles) != 0; }
bool IsSpace(uint8_t c) { return Has(c, kSpace); }

#if defined(__SSE2__)
// Bits for the bytes of a block that may have one of `roles`: exactly
// those for values and text; for names also the control bytes, which the
// caller tells apart through the table.
[[gnu::always_inline]] inline unsigned StopCandidates(__m128i v, uint8_t roles) {
    const auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    __m128i stops;
    if (roles & kNameEnd) {
        // Signed, the bytes below 0x21 are white space, control bytes and
        // every byte of 0x80 and above.
        stops = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)),
                             _mm_or_si128(is('/'), _mm_or_si128(is('>'), is('='))));
    } else {
        // `v` itself has the top bit of each byte of 0x80 and above.
        stops = _mm_or_si128(v, _mm_or_si128(is((roles & kValueStop) ? '"' : '<'), is('&')));
        if (roles & kCollapseStop) stops = _mm_or_si128(stops, is(' '));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// The lowest set bit of `bits` (not 0), found by one test a bit rather than
// by counting: each test is a branch the processor predicts, so what comes
// next does not wait for the bytes that set the bits.
template <size_t... I>
[[gnu::always_inline]] inline size_t LowestBit(unsigned bits, std::index_sequence<I...>) {
    size_t n = sizeof...(I);
    static_cast<void>(((bits & (1u << I) ? (n = I, true) : false) || ...));
    return n;
}
#endif

// Copies bytes out as units up to the first with one of `roles` (or the
// end). This and the copies below are built into the reader's loop: most
// names and values are a few bytes, and a call for each costs more than
// copying them.
[[gnu::always_inline]] inline char16_t* CopyPlain(const uint8_t*& position, const uint8_t* end,
                                                  char16_t* out, uint8_t roles) {
    const uint8_t* p = position;
#if defined(__SSE2__)
    // Sixteen bytes a step, widened and stored whole before the stop is
    // known: the units past it are written over or never read, and the
    // text has room for them, since the units written never run ahead of
    // the bytes read by more than the one terminator that Parse sizes for.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        const unsigned stops = StopCandidates(v, roles);
        if (stops == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const size_t n = LowestBit(stops, std::make_index_sequence<16>());
        p += n;
        out += n;
        if (!(roles & kNameEnd) || Has(*p, roles)) {
            position = p;
            return out;
        }
        // A control byte in a name, already stored.
        ++p;
        ++out;
    }
#else
    // Four bytes a step while four remain.
    for (; end - p >= 4; p += 4, out += 4) {
        const uint8_t c0 = p[0];
        const uint8_t c1 = p[1];
        const uint8_t c2 = p[2];
        const uint8_t c3 = p[3];
        size_t n = 0;
        if (Has(c0, roles)) break;
        out[0] = c0;
        if (Has(c1, roles)) {
            n = 1;
        } else {
            out[1] = c1;
            if (Has(c2, roles)) {
                n = 2;
            } else {
                out[2] = c2;
                if (Has(c3, roles)) {
                    n = 3;
                } else {
                    out[3] = c3;
                    continue;
                }
            }
        }
        position = p + n;
        return out + n;
    }
#endif
    for (; p != end && !Has(*p, roles); ++p) *out++ = *p;
    position = p;
    return out;
}

const uint8_t* SkipSpace(const uint8_t* p, const uint8_t* end) {
    while (p != end && IsSpace(*p)) ++p;
    return p;
}

// The first `c` from `p` on, or `end`.
const uint8_t* Find(const uint8_t* p, const uint8_t* end, uint8_t c) {
    const void* found = std::memchr(p, c, static_cast<size_t>(end - p));
    return found != nullptr ? static_cast<const uint8_t*>(found) : end;
}

// The character an entity stands for, with `p` moved past its name and
// ";", or 0 with `p` left alone. `p` is just after the "&".
char16_t ReadEntity(const uint8_t*& p, const uint8_t* end) {
    struct Entity {
        const char* name;
        uint8_t length;
        char16_t character;
    };
    static constexpr Entity kEntities[] = {
        {"amp;", 4, u'&'},  {"lt;", 3, u'<'},    {"gt;", 3, u'>'},
        {"quot;", 5, u'"'}, {"apos;", 5, u'\''},
    };
    for (const Entity& entity : kEntities) {
        if (static_cast<size_t>(end - p) >= entity.length &&
            std::memcmp(p, entity.name, entity.length) == 0) {
            p += entity.length;
            return entity.character;
        }
    }
    return 0;
}

// Copies a name up to the byte that ends it; returns past the copy.
[[gnu::always_inline]] inline char16_t* CopyName(const uint8_t*& p, const uint8_t* end,
                                                 char16_t* out, bool loneSurrogates) {
    for (;;) {
        out = CopyPlain(p, end, out, kNameEnd);
        if (p == end || *p < 0x80) return out;
        out = kts::DecodeUtf8Sequence(p, end, out, loneSurrogates);
    }
}

// Copies text up to `stop` (or the end), replacing entities; with
// `collapse`, white space after a space is dropped. Returns past the copy.
[[gnu::always_inline]] inline char16_t* CopyText(const uint8_t*& p, const uint8_t* end,
                                                 uint8_t stop, bool collapse, char16_t* out,
                                                 bool loneSurrogates) {
    const auto roles = static_cast<uint8_t>((stop == '"' ? kValueStop : kTextStop) |
                                            (collapse ? kCollapseStop : 0));
    for (;;) {
        out = CopyPlain(p, end, out, roles);
        if (p == end || *p == stop) return out;
        const uint8_t c = *p;
        if (c >= 0x80) {
            out = kts::DecodeUtf8Sequence(p, end, out, loneSurrogates);
            continue;
        }
        ++p;
        if (c == '&') {
            if (const char16_t entity = ReadEntity(p, end)) {
                *out++ = entity;
                continue;
            }
        }
        *out++ = c;
        if (collapse && c == ' ') p = SkipSpace(p, end);
    }
}

// Past the name at `p` when it spells `name` unit for unit, else null.
const uint8_t* MatchName(const uint8_t* p, const uint8_t* end, const char16_t* name,
                         bool loneSurrogates) {
    char16_t units[2];
    while (*name != 0) {
        if (p == end) return nullptr;
        if (*p < 0x80) {
            if (*p++ != *name++) return nullptr;
            continue;
        }
        const char16_t* const last = kts::DecodeUtf8Sequence(p, end, units, loneSurrogates);
        for (const char16_t* u = units; u != last; ++u) {
            if (*u != *name++) return nullptr;
        }
    }
    return p;
}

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
    if (elementCount_ == 0) return {};
    return {this, 0};
}

const CMarkup::Element* CMarkup::ElementAt(size_t index) const {
    return index < elementCount_ ? &elements_[index] : nullptr;
}

void CMarkup::Release() {
    block_.reset();
    text_ = nullptr;
    elements_ = nullptr;
    attributes_ = nullptr;
    elementCount_ = 0;
}

void CMarkup::Allocate(size_t units, size_t usedUnits, size_t elements, size_t usedElements,
                       size_t attributes, size_t usedAttributes) {
    // Each part under a quarter of the address space, so that the sum
    // cannot wrap.
    constexpr size_t kLimit = static_cast<size_t>(-1) / 4;
    if (units > kLimit / sizeof(char16_t) || elements > kLimit / sizeof(Element) ||
        attributes > kLimit / sizeof(Attribute)) {
        throw std::bad_alloc();
    }
    // The text comes last, so that the sanitizers see a write past it. An
    // array of bytes from new is aligned for any object that fits in it.
    static_assert(alignof(Element) >= alignof(Attribute) &&
                  alignof(Attribute) >= alignof(char16_t));
    // Moved by memcpy below.
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_copyable_v<Attribute>);
    const size_t attributesAt = elements * sizeof(Element);
    const size_t textAt = attributesAt + attributes * sizeof(Attribute);
    std::unique_ptr<unsigned char[]> block(new unsigned char[textAt + units * sizeof(char16_t)]);
    auto* const elementsFrom = reinterpret_cast<Element*>(block.get());
    auto* const attributesFrom = reinterpret_cast<Attribute*>(block.get() + attributesAt);
    auto* const text = reinterpret_cast<char16_t*>(block.get() + textAt);
    if (usedUnits != 0) std::memcpy(text, text_, usedUnits * sizeof(char16_t));
    if (usedElements != 0) std::memcpy(elementsFrom, elements_, usedElements * sizeof(Element));
    if (usedAttributes != 0) {
        std::memcpy(attributesFrom, attributes_, usedAttributes * sizeof(Attribute));
    }
    block_ = std::move(block);
    text_ = text;
    elements_ = elementsFrom;
    attributes_ = attributesFrom;
}

bool CMarkup::Load(std::u16string_view xml) {
    errorMessage_.clear();
    errorLocation_.clear();
    Release();
    return ParseUnits(xml);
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
            // The text ends at its first NUL, as a C string would.
            const void* nul = size > 0 ? std::memchr(bytes, 0, size) : nullptr;
            if (nul != nullptr)
                size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
            return Parse(bytes, bytes + size, false);
        }
        case MarkupEncoding::Ansi:
            return ParseUnits(AnsiToUtf16(bytes, size));
        case MarkupEncoding::Utf16: {
            const bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
            const bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
            if (!little && !big) return Fail("UTF-16 text must start with a byte-order mark");
            // A trailing odd byte is no whole character and is dropped.
            std::u16string text((size - 2) / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i) {
                const uint8_t first = bytes[2 + 2 * i];
                const uint8_t second = bytes[3 + 2 * i];
                text[i] = little ? static_cast<char16_t>(first | (second << 8))
                                 : static_cast<char16_t>((first << 8) | second);
            }
            return ParseUnits(text);
        }
    }
    return Fail("Unknown text encoding");
}

bool CMarkup::LoadFromFile(std::u16string_view name, MarkupEncoding encoding) {
    errorMessage_.clear();
    errorLocation_.clear();
    Release();
    std::vector<uint8_t> bytes;
    const char* error = nullptr;
    if (!SkinResources::ReadFile(name, bytes, &error)) {
        return Fail(error ? error : "Error opening file");
    }
    return LoadFromMem(bytes.data(), bytes.size(), encoding);
}

bool CMarkup::Fail(const char* message, const uint8_t* at, const uint8_t* end,
                   bool loneSurrogates) {
    errorMessage_ = kts::Utf8ToUtf16(message);
    if (errorMessage_.size() > kMaxErrorMessage) errorMessage_.resize(kMaxErrorMessage);
    errorLocation_.clear();
    char16_t units[2];
    while (at != end && errorLocation_.size() < kMaxErrorLocation) {
        if (*at < 0x80) {
            errorLocation_.push_back(*at++);
        } else {
            errorLocation_.append(units, kts::DecodeUtf8Sequence(at, end, units, loneSurrogates));
        }
    }
    if (errorLocation_.size() > kMaxErrorLocation) errorLocation_.resize(kMaxErrorLocation);
    // Never end the location with half of a surrogate pair.
    if (errorLocation_.size() == kMaxErrorLocation && errorLocation_.back() >= 0xD800 &&
        errorLocation_.back() <= 0xDBFF) {
        errorLocation_.pop_back();
    }
    Release();
    return false;
}

bool CMarkup::ParseUnits(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    // Each unit, a surrogate too, as its own sequence of one to three bytes.
    std::vector<uint8_t> bytes(text.size() * 3);
    uint8_t* out = bytes.data();
    for (const char16_t c : text) {
        if (c < 0x80) {
            *out++ = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
            *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
            *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    return Parse(bytes.data(), out, true);
}

// One pass over the bytes. Open elements are found through parent links,
// so nesting depth costs neither call stack nor a separate stack. Nothing
// copied out is longer than the bytes it came from (a byte gives at most one
// unit), and each terminator takes the place of the byte that ended its
// text, so the text is sized once: the shared empty string, every byte, and
// the one terminator of a name that ends with the input.
bool CMarkup::Parse(const uint8_t* const begin, const uint8_t* const end, bool loneSurrogates) {
    const auto fail = [&](const char* message, const uint8_t* at) {
        return Fail(message, at, end, loneSurrogates);
    };
    const auto size = static_cast<size_t>(end - begin);
    const size_t units = size + 2;
    // Room for more than the skins hold (an element in 60 bytes or so, an
    // attribute in 25), so that the block is seldom moved.
    size_t elementRoom = size / 32 + 8;
    size_t attributeRoom = size / 16 + 8;
    Allocate(units, 0, elementRoom, 0, attributeRoom, 0);
    char16_t* text = text_;
    Element* elements = elements_;
    Attribute* attributes = attributes_;
    size_t elementCount = 0;
    size_t attributeCount = 0;
    char16_t* out = text + 1;
    // Doubles the room for elements or attributes when it runs out.
    const auto grow = [&](size_t& room) {
        room *= 2;
        Allocate(units, static_cast<size_t>(out - text), elementRoom, elementCount, attributeRoom,
                 attributeCount);
        out = text_ + (out - text);
        text = text_;
        elements = elements_;
        attributes = attributes_;
    };
    text[0] = 0;
    const bool collapse = !preserveWhitespace_;

    // The innermost open element, and the last element closed inside it
    // (or at the top level), which the next one follows.
    size_t current = kNone;
    size_t previous = kNone;
    const uint8_t* p = begin;
    for (;;) {
        p = SkipSpace(p, end);
        if (p == end) {
            if (current != kNone) return fail("Expected end-tag start", p);
            if (elementCount == 0) return fail("Expected start tag", p);
            elementCount_ = elementCount;
            return true;
        }
        if (*p != '<') return fail("Expected start tag", p);

        const uint8_t next = end - p > 1 ? p[1] : 0;
        if (next == '/') {
            const uint8_t* const name = p + 2;
            if (current == kNone) return fail("Unmatched closing tag", name);
            const uint8_t* q = MatchName(name, end, text + elements[current].name, loneSurrogates);
            if (q != nullptr) q = SkipSpace(q, end);
            if (q == nullptr || q == end || *q != '>') return fail("Unmatched closing tag", name);
            previous = current;
            current = elements[current].parent;
            p = q + 1;
            continue;
        }
        if (next == '!' || next == '?') {
            // A comment ends at the first "->" after its "<!", a processing
            // instruction at the first "?>" after its "<?": found by their ">".
            const uint8_t closing = next == '!' ? '-' : '?';
            const uint8_t* q = end - p > 3 ? p + 3 : end;
            for (;;) {
                q = Find(q, end, '>');
                if (q == end || q[-1] == closing) break;
                ++q;
            }
            if (q == end) {
                return fail(
                    next == '!' ? "Unterminated comment" : "Unterminated processing instruction",
                    p);
            }
            p = q + 1;
            continue;
        }

        // A new element.
        const uint8_t* q = p + 1;
        const size_t index = elementCount;
        Element element;
        element.name = static_cast<size_t>(out - text);
        element.parent = current;
        element.firstAttribute = attributeCount;
        const char16_t* const nameStart = out;
        out = CopyName(q, end, out, loneSurrogates);
        if (out == nameStart) return fail("Error parsing element name", q);
        *out++ = 0;
        if (previous != kNone) {
            elements[previous].next = index;
        } else if (current != kNone) {
            elements[current].child = index;
        }

        for (;;) {
            q = SkipSpace(q, end);
            if (q == end || *q == '/' || *q == '>') break;
            char16_t* const attributeName = out;
            out = CopyName(q, end, out, loneSurrogates);
            if (out == attributeName) return fail("Error while parsing attributes", q);
            *out++ = 0;
            // Most attributes are name="value", with no space to skip.
            if (q == end || *q != '=') {
                q = SkipSpace(q, end);
                if (q == end || *q != '=') return fail("Error while parsing attributes", q);
            }
            ++q;
            if (q == end || *q != '"') {
                q = SkipSpace(q, end);
                if (q == end || *q != '"') return fail("Expected attribute value", q);
            }
            const uint8_t* const value = ++q;
            char16_t* const valueStart = out;
            out = CopyText(q, end, '"', false, out, loneSurrogates);
            if (q == end) return fail("Error while parsing attribute string", value);
            *out++ = 0;
            ++q;
            if (element.attributeCount < CMarkupNode::kMaxAttributes) {
                const auto nameAt = static_cast<size_t>(attributeName - text);
                const auto valueAt = static_cast<size_t>(valueStart - text);
                if (attributeCount == attributeRoom) grow(attributeRoom);
                new (attributes + attributeCount++) Attribute{nameAt, valueAt};
                ++element.attributeCount;
            } else {
                out = attributeName;
            }
        }

        if (q != end && *q == '/') {
            if (end - q < 2 || q[1] != '>') return fail("Expected start-tag closing", q);
            if (elementCount == elementRoom) grow(elementRoom);
            new (elements + elementCount++) Element(element);
            previous = index;
            p = q + 2;
            continue;
        }
        if (q == end) return fail("Expected start-tag closing", q);

        const uint8_t* const content = ++q;
        element.data = static_cast<size_t>(out - text);
        out = CopyText(q, end, '<', collapse, out, loneSurrogates);
        if (q == end) return fail("Expected end-tag start", content);
        *out++ = 0;
        if (elementCount == elementRoom) grow(elementRoom);
        new (elements + elementCount++) Element(element);
        current = index;
        previous = kNone;
        p = q;
    }
}

}  // namespace SkinUI
