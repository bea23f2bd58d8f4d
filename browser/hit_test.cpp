/*
 * Finds what lies under a point of a page. ElementFromPointDeep hit-tests the top document. When
 * the hit element also answers IWebBrowser2, it tests that frame's document again, with the point
 * shifted by the frame's bounding rectangle. LinkOfElement walks parent elements up to the nearest
 * anchor or image-map area and returns its href.
 */
#include "browser/hit_test.h"

#include <utility>

#include "browser/script_errors.h"

namespace kts {
namespace {

// depth counts the frames already descended, starting at 0. For example, a hit at (300, 200) on an
// iframe whose box starts at (100, 50) recurses with (200, 150) and depth 1.
HRESULT ElementFromPointAt(IWebBrowser2* browser, long x, long y, int depth,
                           IHTMLElement** element) {
    const ComPtr<IHTMLDocument2> document = DocumentOf(browser);
    // The depth check comes after DocumentOf, so a frame past the limit fails like a missing
    // document.
    if (!document || depth > kMaxFrameDepth) {
        return E_FAIL;
    }
    ComPtr<IHTMLElement> hit;
    if (FAILED(document->elementFromPoint(x, y, hit.Put())) || !hit) {
        return E_FAIL;
    }
    ComPtr<IWebBrowser2> frame;
    if (SUCCEEDED(hit->QueryInterface(IID_IWebBrowser2, frame.PutVoid())) && frame) {
        ComPtr<IHTMLElement2> box;
        ComPtr<IHTMLRect> rect;
        long left = 0;
        long top = 0;
        if (FAILED(hit->QueryInterface(IID_IHTMLElement2, box.PutVoid())) ||
            FAILED(box->getBoundingClientRect(rect.Put())) || !rect ||
            FAILED(rect->get_left(&left)) || FAILED(rect->get_top(&top))) {
            return E_FAIL;
        }
        // The recursion writes straight into the caller's out pointer, so only the innermost hit
        // is returned.
        return ElementFromPointAt(frame.Get(), x - left, y - top, depth + 1, element);
    }
    *element = hit.Get();
    hit->AddRef();
    return S_OK;
}

}  // namespace

ComPtr<IHTMLDocument2> DocumentOf(IWebBrowser2* browser) {
    ComPtr<IHTMLDocument2> document;
    ComPtr<IDispatch> dispatch;
    if (browser != nullptr && SUCCEEDED(browser->get_Document(dispatch.Put())) && dispatch) {
        dispatch->QueryInterface(IID_IHTMLDocument2, document.PutVoid());
    }
    return document;
}

HRESULT ElementFromPointDeep(IWebBrowser2* browser, long x, long y, IHTMLElement** element) {
    if (element == nullptr) {
        return E_POINTER;
    }
    *element = nullptr;
    return ElementFromPointAt(browser, x, y, 0, element);
}

HRESULT LinkOfElement(IHTMLElement* element, BSTR* href) {
    if (href == nullptr) {
        return E_POINTER;
    }
    *href = nullptr;
    ComPtr<IHTMLElement> current;
    if (element != nullptr) {
        // current takes a reference of its own, so moving up the chain releases each element in
        // turn.
        element->AddRef();
        *current.Put() = element;
    }
    // The chain up to the root is finite; the bound keeps a broken document
    // model that loops from hanging the page.
    for (int steps = 0; current && steps < 4096; ++steps) {
        ComPtr<IHTMLAnchorElement> anchor;
        if (SUCCEEDED(current->QueryInterface(IID_IHTMLAnchorElement, anchor.PutVoid())) &&
            anchor) {
            // The first anchor or area found ends the walk, even when its href cannot be read.
            return SUCCEEDED(anchor->get_href(href)) && *href != nullptr ? S_OK : E_FAIL;
        }
        ComPtr<IHTMLAreaElement> area;
        if (SUCCEEDED(current->QueryInterface(IID_IHTMLAreaElement, area.PutVoid())) && area) {
            return SUCCEEDED(area->get_href(href)) && *href != nullptr ? S_OK : E_FAIL;
        }
        ComPtr<IHTMLElement> parent;
        // get_parentElement succeeds with null at the root, which ends the loop with E_FAIL.
        if (FAILED(current->get_parentElement(parent.Put()))) {
            return E_FAIL;
        }
        current = std::move(parent);
    }
    return E_FAIL;
}
}  // namespace kts
