// Finding what lies under a point of a page: the element, through frames,
// and the link that holds it.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <exdisp.h>
#include <mshtml.h>

#include "base/win_handles.h"

namespace kts {

// The browser's document as IHTMLDocument2; empty when it has none (yet) or
// it is not HTML.
ComPtr<IHTMLDocument2> DocumentOf(IWebBrowser2* browser);

// The element under a point in the browser's client coordinates, following
// frames and iframes into their own documents with the point made relative
// to each frame.
HRESULT ElementFromPointDeep(IWebBrowser2* browser, long x, long y, IHTMLElement** element);
// The address of the anchor or image-map area that is the element or holds
// it; E_FAIL when there is none.
HRESULT LinkOfElement(IHTMLElement* element, BSTR* href);
}  // namespace kts
