#include "browser/page_policy.h"

#include <optional>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "browser/navigation_policy.h"
#include "browser/server_page.h"
#include "ipc/messages.h"
#include "ipc/senders.h"
#include "services/browser_open.h"
#include "services/statistics.h"

namespace kts {
namespace {

using kts::ComPtr;
using kts::ScopedBstr;

std::u16string Text(const wchar_t* text) {
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text))
                           : std::u16string();
}

// An attribute as text: a missing one is empty; null when it cannot be read.
std::optional<std::u16string> AttributeText(IHTMLElement* element, const wchar_t* name) {
    const ScopedBstr key(name);
    kts::ScopedVariant value;
    if (key.Get() == nullptr || FAILED(element->getAttribute(key.Get(), 0, value.Put()))) {
        return std::nullopt;
    }
    if (value.Value().vt == VT_NULL || value.Value().vt == VT_EMPTY) {
        return std::u16string();
    }
    if (value.Value().vt != VT_BSTR &&
        FAILED(VariantChangeType(value.Get(), value.Get(), 0, VT_BSTR))) {
        return std::nullopt;
    }
    return Text(value.Value().bstrVal);
}

// The META elements of a document in document order, as far as each is
// readable; the content only of those that carry the update.
std::vector<DocumentElement> ReadElements(IHTMLDocument2* document) {
    std::vector<DocumentElement> elements;
    ComPtr<IHTMLElementCollection> all;
    long count = 0;
    if (FAILED(document->get_all(all.Put())) || !all || FAILED(all->get_length(&count))) {
        return elements;
    }
    for (long i = 0; i < count; ++i) {
        const kts::ScopedVariant index = kts::ScopedVariant::Int(i);
        ComPtr<IDispatch> item;
        ComPtr<IHTMLElement> element;
        ScopedBstr tag;
        if (FAILED(all->item(index.Value(), index.Value(), item.Put())) || !item ||
            FAILED(item->QueryInterface(IID_IHTMLElement, element.PutVoid())) ||
            FAILED(element->get_tagName(tag.Put()))) {
            continue;
        }
        DocumentElement read;
        read.tagName = Text(tag.Get());
        if (!IsMetaTag(read.tagName)) {
            continue;
        }
        read.name = AttributeText(element.Get(), L"name");
        if (read.name && IsUpdateMetaName(*read.name)) {
            read.content = AttributeText(element.Get(), L"content");
        }
        elements.push_back(std::move(read));
    }
    return elements;
}

}  // namespace

void ApplyNavigationPolicy(const wchar_t* url, HWND owner) {
    const std::u16string address = Text(url);
    if (!IsOperatorUrl(address)) {
        // Sent from the statistics worker: the page goes on at once, and
        // the reports leave in the order of the navigations.
        PostUsageReport(StatExternalUrl, &address);
    }
    if (IsGameEntryUrl(address)) {
        SendEnterGame(owner);
    }
}

void OpenNewWindowOutside(const wchar_t* url) {
    if (url != nullptr) {
        OpenUrlInBrowser(url);
    }
}

void ReadServerPageMetadata(IHTMLDocument2* document, const wchar_t* url, HWND owner) {
    if (document == nullptr || !IsServersPageUrl(Text(url))) {
        return;
    }
    std::optional<UpdateInfo> record = ServerPageRecord(ReadElements(document));
    if (!record) {
        return;
    }
    SendUpdateRecord(owner, *record);
}

}  // namespace kts
