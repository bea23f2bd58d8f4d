// Feeds arbitrary bytes to the markup reader. The first byte picks the
// encoding and the whitespace flag; the rest is the document. A loaded
// document is walked in full; a refused one must leave a bounded error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/markup.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Visit(const SkinUI::CMarkupNode& node) {
    size_t length = 0;
    for (const char16_t* p = node.GetName(); *p; ++p) ++length;
    Check(length > 0);
    for (const char16_t* p = node.GetValue(); *p; ++p) ++length;
    const int count = node.GetAttributeCount();
    Check(count >= 0 && count <= SkinUI::CMarkupNode::kMaxAttributes);
    for (int i = 0; i < count; ++i) {
        const char16_t* name = node.GetAttributeName(i);
        Check(*name != 0);
        // The first attribute of a name is the one found by name.
        const char16_t* byName = node.GetAttributeValue(name);
        Check(byName != nullptr && node.HasAttribute(name));
        for (int j = 0; j < i; ++j) {
            if (std::u16string_view(node.GetAttributeName(j)) == name) byName = nullptr;
        }
        Check(byName == nullptr || byName == node.GetAttributeValue(i));
    }
    if (node.HasChildren()) {
        Check(node.GetChild().GetParent().GetName() == node.GetName());
        Check(node.GetChild(node.GetChild().GetName()).GetName() == node.GetChild().GetName());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto encoding = static_cast<SkinUI::MarkupEncoding>(data[0] % 3);
    SkinUI::CMarkup markup;
    markup.SetPreserveWhitespace((data[0] & 0x80) == 0);
    if (!markup.LoadFromMem(data + 1, size - 1, encoding)) {
        Check(!markup.IsValid());
        Check(!markup.GetLastErrorMessage().empty());
        Check(markup.GetLastErrorMessage().size() <= SkinUI::CMarkup::kMaxErrorMessage);
        Check(markup.GetLastErrorLocation().size() <= SkinUI::CMarkup::kMaxErrorLocation);
        return 0;
    }
    // Depth-first without recursion: deep documents are legal input.
    SkinUI::CMarkupNode node = markup.GetRoot();
    Check(node.IsValid());
    while (node.IsValid()) {
        Visit(node);
        if (node.HasChildren()) {
            node = node.GetChild();
            continue;
        }
        while (node.IsValid() && !node.HasSiblings()) node = node.GetParent();
        if (node.IsValid()) node = node.GetSibling();
    }
    return 0;
}
