// The skin markup reader: a small, non-validating XML reader that reads
// UTF-8 in one pass, writing each name, value and text as terminated UTF-16
// into one buffer sized for the whole document, and keeps a flat table of
// elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace SkinUI {

class CMarkup;

enum class MarkupEncoding { Utf8 = 0, Utf16 = 1, Ansi = 2 };

// A light handle on one element of a loaded document; it stays valid as long
// as the document is neither released nor reloaded.
class CMarkupNode {
public:
    CMarkupNode() = default;

    bool IsValid() const { return owner_ != nullptr; }
    CMarkupNode GetParent() const;
    CMarkupNode GetSibling() const;
    CMarkupNode GetChild() const;
    // First child with exactly this name.
    CMarkupNode GetChild(std::u16string_view name) const;
    bool HasChildren() const;
    bool HasSiblings() const;

    const char16_t* GetName() const;
    // The element's text, with entities replaced.
    const char16_t* GetValue() const;

    // At most kMaxAttributes attributes are taken from one element.
    static constexpr int kMaxAttributes = 64;
    int GetAttributeCount() const;
    const char16_t* GetAttributeName(int index) const;
    const char16_t* GetAttributeValue(int index) const;
    // Value of the attribute with exactly this name, or null.
    const char16_t* GetAttributeValue(std::u16string_view name) const;
    bool HasAttribute(std::u16string_view name) const;

private:
    friend class CMarkup;
    CMarkupNode(const CMarkup* owner, size_t element) : owner_(owner), element_(element) {}

    const CMarkup* owner_ = nullptr;
    size_t element_ = 0;
};

class CMarkup {
public:
    // Error texts are at most this many characters (message, position).
    static constexpr size_t kMaxErrorMessage = 99;
    static constexpr size_t kMaxErrorLocation = 49;

    CMarkup() = default;
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    bool IsValid() const { return elementCount_ != 0; }

    // Parses markup text (which must begin with "<" for the builder to send
    // it here). Replaces whatever was loaded before.
    bool Load(std::u16string_view xml);
    // Decodes bytes (UTF-8 with an optional byte-order mark, UTF-16 with a
    // byte-order mark, or the ANSI code page) and parses them.
    bool LoadFromMem(const uint8_t* bytes, size_t size,
                     MarkupEncoding encoding = MarkupEncoding::Utf8);
    // Reads a skin file through the process-wide skin resources (loose file,
    // archive file or archive in memory) and parses it.
    bool LoadFromFile(std::u16string_view name, MarkupEncoding encoding = MarkupEncoding::Utf8);
    void Release();

    // On by default; when off, runs of spaces in text after a space collapse.
    void SetPreserveWhitespace(bool preserve) { preserveWhitespace_ = preserve; }

    const std::u16string& GetLastErrorMessage() const { return errorMessage_; }
    const std::u16string& GetLastErrorLocation() const { return errorLocation_; }

    // The first element of the document; invalid when nothing is loaded.
    CMarkupNode GetRoot() const;

private:
    friend class CMarkupNode;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // Positions are indexes into text_; links are indexes into elements_.
    struct Element {
        size_t name = 0;
        size_t parent = kNone;
        size_t child = kNone;
        size_t next = kNone;
        size_t data = 0;
        size_t firstAttribute = 0;
        size_t attributeCount = 0;
    };
    struct Attribute {
        size_t name = 0;
        size_t value = 0;
    };

    // One block holds the elements, the attributes and the text, so that a
    // document costs one allocation. Index 0 of the text holds the empty
    // string that empty elements share.
    std::unique_ptr<unsigned char[]> block_;
    char16_t* text_ = nullptr;
    Element* elements_ = nullptr;
    Attribute* attributes_ = nullptr;
    size_t elementCount_ = 0;
    bool preserveWhitespace_ = true;
    std::u16string errorMessage_;
    std::u16string errorLocation_;

    // Records the error, with the text from `at` on, and drops the document.
    // `loneSurrogates` is Parse's.
    bool Fail(const char* message, const uint8_t* at = nullptr, const uint8_t* end = nullptr,
              bool loneSurrogates = false);
    // Parses UTF-16 text up to its first NUL, through Parse.
    bool ParseUnits(std::u16string_view text);
    // Parses UTF-8 bytes that hold no NUL. With `loneSurrogates`, a
    // surrogate encoded on its own is read as that unit (ParseUnits writes
    // them so).
    bool Parse(const uint8_t* begin, const uint8_t* end, bool loneSurrogates);
    // Moves the document to a new block with room for `units` units of
    // text and the given numbers of elements and attributes, keeping the
    // first `used...` of each.
    void Allocate(size_t units, size_t usedUnits, size_t elements, size_t usedElements,
                  size_t attributes, size_t usedAttributes);
    const Element* ElementAt(size_t index) const;
    const char16_t* TextAt(size_t position) const { return text_ + position; }
};

}  // namespace SkinUI
