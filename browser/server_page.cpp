/*
 * Plain string checks for the servers page and its META elements, and the fold of those elements
 * into an update record. The page's element reader feeds ServerPageRecord, which checks the tag
 * again and keeps the last value seen for each of the two names.
 */
#include "browser/server_page.h"

#include "ipc/payload.h"
#include "kts_hosts.h"

namespace kts {

bool IsMetaTag(std::u16string_view tagName) {
    constexpr std::u16string_view kMeta = u"META";
    if (tagName.size() != kMeta.size()) {
        return false;
    }
    for (size_t i = 0; i < kMeta.size(); ++i) {
        const char16_t c = tagName[i];
        // Only ASCII a to z are upcased, so "meta" and "Meta" match, and any other character must
        // already equal the letter of "META".
        if ((c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c) != kMeta[i]) {
            return false;
        }
    }
    return true;
}

bool IsUpdateMetaName(std::u16string_view name) {
    return name == kMd5MetaName || name == kUpdateUrlMetaName;
}

bool IsServersPageUrl(std::u16string_view address) {
    static const std::u16string servers = [] {
        std::u16string url = u"http://";
        for (const char* c = kMainHost; *c != '\0'; ++c) {
            url += static_cast<char16_t>(static_cast<unsigned char>(*c));
        }
        return url + u"/wd/servers";
    }();
    // substr stops at the address's end, so an address shorter than the servers address compares
    // unequal.
    return address.substr(0, servers.size()) == servers;
}

std::optional<UpdateInfo> ServerPageRecord(const std::vector<DocumentElement>& elements) {
    std::u16string md5;
    std::u16string updateUrl;
    for (const DocumentElement& element : elements) {
        if (!IsMetaTag(element.tagName) || !element.name) {
            continue;
        }
        std::u16string* target = *element.name == kMd5MetaName         ? &md5
                                 : *element.name == kUpdateUrlMetaName ? &updateUrl
                                                                       : nullptr;
        // Content that could not be read leaves the earlier value in place: a checksum "ab"
        // followed by an unreadable one keeps "ab".
        if (target != nullptr && element.content) {
            *target = *element.content;
        }
    }
    // An empty checksum yields no record, including one given as an empty attribute.
    if (md5.empty()) {
        return std::nullopt;
    }
    return MakeUpdateInfo(md5, updateUrl);
}

}  // namespace kts
