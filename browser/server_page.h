// The servers page's update metadata: the checksum and the package address
// from two META elements, for the record that goes to the launcher. Needs
// no Windows; the page reads the elements from its document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/messages.h"

namespace kts {

// META names, compared exactly.
inline constexpr char16_t kMd5MetaName[] = u"vezodev-md5";
inline constexpr char16_t kUpdateUrlMetaName[] = u"vezodev-updateurl";

// True when the address starts with the servers page's address
// ("http://" + main host + "/wd/servers"), letters in the same case.
bool IsServersPageUrl(std::u16string_view address);

// A META element's tag name, in any case.
bool IsMetaTag(std::u16string_view tagName);
// One of the two names that carry the update.
bool IsUpdateMetaName(std::u16string_view name);

// One element of the document, in document order, as far as it was read.
struct DocumentElement {
    std::u16string tagName;
    // Null when the attribute could not be read (the element is skipped);
    // a missing attribute reads as empty.
    std::optional<std::u16string> name;
    std::optional<std::u16string> content;
};

// The record for the servers page's elements: the last checksum and address
// given by META elements (tag name in any case). Nothing without a checksum,
// or when a text does not fit its field (49 and 511 characters): a cut
// address would fetch the wrong file.
std::optional<UpdateInfo> ServerPageRecord(const std::vector<DocumentElement>& elements);

}  // namespace kts
