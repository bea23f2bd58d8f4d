#include "browser/page_policy.h"

#include <optional>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "browser/navigation_policy.h"
#include "browser/server_page.h"
#include "ipc/messages.h"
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
    VARIANT value;
    VariantInit(&value);
    if (key.Get() == nullptr || FAILED(element->getAttribute(key.Get(), 0, &value))) {
        return std::nullopt;
    }
    std::optional<std::u16string> text;
    if (value.vt == VT_BSTR) {
        text = Text(value.bstrVal);
    } else if (value.vt == VT_NULL || value.vt == VT_EMPTY) {
        text = std::u16string();
    } else if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
        text = Text(value.bstrVal);
    }
    VariantClear(&value);
    return text;
}

// The elements of a document in document order, as far as each is readable.
std::vector<DocumentElement> ReadElements(IHTMLDocument2* document) {
    std::vector<DocumentElement> elements;
    ComPtr<IHTMLElementCollection> all;
    long count = 0;
    if (FAILED(document->get_all(all.Put())) || !all || FAILED(all->get_length(&count))) {
        return elements;
    }
    for (long i = 0; i < count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> item;
        ComPtr<IHTMLElement> element;
        ScopedBstr tag;
        if (FAILED(all->item(index, index, item.Put())) || !item ||
            FAILED(item->QueryInterface(IID_IHTMLElement, element.PutVoid())) ||
            FAILED(element->get_tagName(tag.Put()))) {
            continue;
        }
        DocumentElement read;
        read.tagName = Text(tag.Get());
        read.name = AttributeText(element.Get(), L"name");
        read.content = AttributeText(element.Get(), L"content");
        elements.push_back(std::move(read));
    }
    return elements;
}

}  // namespace

void ApplyNavigationPolicy(const wchar_t* url, HWND owner) {
    const std::u16string address = Text(url);
    if (!IsOperatorUrl(address)) {
        ReportUsage(StatExternalUrl, &address);
    }
    if (IsGameEntryUrl(address)) {
        ::SendMessageW(owner, WM_ENTER_GAME, 0, 0);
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
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = sizeof(UpdateInfo);
    data.lpData = &*record;
    ::SendMessageW(owner, WM_COPYDATA, UPDATE_INFO_COPYDATA, reinterpret_cast<LPARAM>(&data));
}

}  // namespace kts
