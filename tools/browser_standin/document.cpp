// The stand-in's document model: documents, their windows (which are also
// their frames collections, as window.frames is the window itself), the
// elements, element collections and client rectangles.
#include <mshtmhst.h>

#include <algorithm>

#include "tools/browser_standin/standin.h"

namespace standin {
namespace {

// The document host's command group (no import library defines it).
constexpr GUID kCgidDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// A client rectangle fixed when it is made: the RECT is stored by value, so later scrolling of the
// document does not change a Rect already handed out.
class Rect final : public IHTMLRectStub, private RefCounted {
public:
    explicit Rect(const RECT& rect) : rect_(rect) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) || Is(riid, IID_IHTMLRect)) {
            *out = static_cast<IHTMLRect*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE get_left(LONG* p) override { return Give(rect_.left, p); }
    HRESULT STDMETHODCALLTYPE get_top(LONG* p) override { return Give(rect_.top, p); }
    HRESULT STDMETHODCALLTYPE get_right(LONG* p) override { return Give(rect_.right, p); }
    HRESULT STDMETHODCALLTYPE get_bottom(LONG* p) override { return Give(rect_.bottom, p); }

private:
    // Writes the value only when the caller gave somewhere to put it; a null pointer gives
    // E_POINTER and nothing is written.
    static HRESULT Give(LONG value, LONG* p) {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = value;
        return S_OK;
    }
    RECT rect_;
};

// One element of a document; a new object each time one is handed out.
class Element final : public IHTMLElementStub,
                      public IHTMLElement2Stub,
                      public IHTMLAnchorElementStub,
                      public IHTMLAreaElementStub,
                      private RefCounted {
public:
    // The element keeps its document counted for as long as it lives, and the destructor releases
    // it. The node pointer itself is not counted; by the field comment it belongs to the
    // document's page, so keeping the document alive is what keeps the node usable.
    Element(Document* document, const Node* node) : document_(document), node_(node) {
        document->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // IUnknown and IDispatch both answer with the IHTMLElement pointer. The anchor and area
        // interfaces are only offered when the tag is exactly "a" or "area", so asking a div for
        // IHTMLAnchorElement gives E_NOINTERFACE even though the class implements it.
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) || Is(riid, IID_IHTMLElement)) {
            *out = static_cast<IHTMLElement*>(this);
        } else if (Is(riid, IID_IHTMLElement2)) {
            *out = static_cast<IHTMLElement2*>(this);
        } else if (Is(riid, IID_IHTMLAnchorElement) && node_->tag == "a") {
            *out = static_cast<IHTMLAnchorElement*>(this);
        } else if (Is(riid, IID_IHTMLAreaElement) && node_->tag == "area") {
            *out = static_cast<IHTMLAreaElement*>(this);
        } else if (Is(riid, IID_IWebBrowser2) || Is(riid, IID_IWebBrowserApp) ||
                   Is(riid, IID_IWebBrowser)) {
            // A frame element answers for the browser inside it.
            Browser* frame = document_->FrameBrowser(node_);
            // The answer comes from the frame's own browser, so the pointer returned is a
            // different object and this element's AddRef below is skipped. Elements that are not
            // frames of this document get E_NOINTERFACE.
            return frame != nullptr ? frame->QueryInterface(riid, out) : E_NOINTERFACE;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    // IHTMLElement
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* p) override {
        // Only ASCII lowercase letters are raised, so "iframe" becomes "IFRAME" and any other byte
        // passes through unchanged.
        std::string upper = node_->tag;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        });
        return ReturnText(Widen(upper), p);
    }
    // The flags argument is ignored. The name is lowered to ASCII lowercase, so "HREF" finds the
    // "href" attribute. A missing attribute is not an error: it gives VT_NULL with S_OK.
    HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, LONG, VARIANT* value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        VariantInit(value);
        // A null BSTR is treated as an empty name.
        std::string key = Narrow(name != nullptr ? std::wstring(name) : std::wstring());
        std::transform(key.begin(), key.end(), key.begin(), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        });
        const std::string* text = node_->Attribute(key);
        if (text == nullptr) {
            value->vt = VT_NULL;
            return S_OK;
        }
        value->vt = VT_BSTR;
        return ReturnText(Widen(*text), &value->bstrVal);
    }
    HRESULT STDMETHODCALLTYPE get_id(BSTR* p) override { return AttributeText("id", p); }
    HRESULT STDMETHODCALLTYPE get_parentElement(IHTMLElement** p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = nullptr;
        // The walk stops at the "#document" node, so the top element reports a null parent with
        // S_OK rather than an error.
        const Node* parent = node_->parent;
        return parent != nullptr && parent->tag != "#document" ? document_->MakeElement(parent, p)
                                                               : S_OK;
    }
    // Text nodes are gathered in document order, each followed by a space, and script and style
    // subtrees are skipped. For example, <p>a<b>b</b></p> gathers "a b " before CollapseSpaces is
    // applied.
    HRESULT STDMETHODCALLTYPE get_innerText(BSTR* p) override {
        std::string text;
        AppendText(*node_, text);
        return ReturnText(Widen(CollapseSpaces(text)), p);
    }
    // The offset values are the node's box in page coordinates. Scrolling does not affect them,
    // unlike getBoundingClientRect.
    HRESULT STDMETHODCALLTYPE get_offsetLeft(LONG* p) override { return Give(node_->box.left, p); }
    HRESULT STDMETHODCALLTYPE get_offsetTop(LONG* p) override { return Give(node_->box.top, p); }
    HRESULT STDMETHODCALLTYPE get_offsetWidth(LONG* p) override {
        return Give(node_->box.right - node_->box.left, p);
    }
    HRESULT STDMETHODCALLTYPE get_offsetHeight(LONG* p) override {
        return Give(node_->box.bottom - node_->box.top, p);
    }
    // The target is the closest "a" found by Closest, and failing that the closest "area". Once
    // the document has no owner browser, for example after Detach, clicking does nothing. Every
    // case returns S_OK.
    HRESULT STDMETHODCALLTYPE click() override {
        const Node* link = Closest(node_, "a");
        if (link == nullptr) {
            link = Closest(node_, "area");
        }
        if (link != nullptr && document_->OwnerBrowser() != nullptr) {
            document_->OwnerBrowser()->FollowLink(*link, *document_);
        }
        return S_OK;
    }

    // IHTMLElement2: the body scrolls the document; other elements do not scroll.
    HRESULT STDMETHODCALLTYPE get_scrollTop(LONG* p) override {
        // Only the body reports the document's scroll position; every other element reports 0 and
        // ignores writes.
        return Give(IsBody() ? document_->Scroll().y : 0, p);
    }
    HRESULT STDMETHODCALLTYPE get_scrollLeft(LONG* p) override {
        return Give(IsBody() ? document_->Scroll().x : 0, p);
    }
    // The horizontal position is kept as it is. SetScroll clamps the new value and fires onscroll
    // only if the position actually changes.
    HRESULT STDMETHODCALLTYPE put_scrollTop(LONG v) override {
        if (IsBody()) {
            document_->SetScroll(document_->Scroll().x, v);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_scrollLeft(LONG v) override {
        if (IsBody()) {
            document_->SetScroll(v, document_->Scroll().y);
        }
        return S_OK;
    }
    // For the body this is the page's content height; for any other element it is just the height
    // of its box.
    HRESULT STDMETHODCALLTYPE get_scrollHeight(LONG* p) override {
        return Give(
            IsBody() ? document_->GetPage().contentHeight : node_->box.bottom - node_->box.top, p);
    }
    // The rectangle is the box shifted by the current scroll. For example, a box top of 500 with a
    // vertical scroll of 200 gives a client top of 300.
    HRESULT STDMETHODCALLTYPE getBoundingClientRect(IHTMLRect** p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        const POINT scroll = document_->Scroll();
        const RECT rect = {node_->box.left - scroll.x, node_->box.top - scroll.y,
                           node_->box.right - scroll.x, node_->box.bottom - scroll.y};
        *p = new Rect(rect);
        return S_OK;
    }
    // Only the body keeps a handler, and it is stored on the document. Other elements accept the
    // value and drop it.
    HRESULT STDMETHODCALLTYPE put_onscroll(VARIANT v) override {
        if (!IsBody()) {
            return S_OK;
        }
        document_->SetOnScroll(v);
        return S_OK;
    }
    // For elements other than the body the result stays VT_EMPTY from VariantInit. For the body it
    // is VT_DISPATCH or VT_NULL, as GetOnScroll decides.
    HRESULT STDMETHODCALLTYPE get_onscroll(VARIANT* p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        VariantInit(p);
        return IsBody() ? document_->GetOnScroll(p) : S_OK;
    }

    // IHTMLAnchorElement and IHTMLAreaElement: the address made absolute.
    HRESULT STDMETHODCALLTYPE get_href(BSTR* p) override {
        // The href is resolved against the document's URL. A missing href gives an empty string,
        // not an error.
        const std::string* href = node_->Attribute("href");
        const std::string url =
            href != nullptr ? ResolveUrl(Narrow(document_->Url()), *href) : std::string();
        return ReturnText(Widen(url), p);
    }
    HRESULT STDMETHODCALLTYPE get_target(BSTR* p) override { return AttributeText("target", p); }

private:
    ~Element() override { document_->Release(); }

    // Compares node pointers, so only the page's own body node counts as the body.
    bool IsBody() const { return node_ == document_->GetPage().body; }
    // A missing attribute gives an empty string.
    HRESULT AttributeText(const char* name, BSTR* p) {
        const std::string* value = node_->Attribute(name);
        return ReturnText(value != nullptr ? Widen(*value) : std::wstring(), p);
    }
    static HRESULT Give(LONG value, LONG* p) {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = value;
        return S_OK;
    }
    // Recurses depth first, so the text comes out in document order.
    static void AppendText(const Node& node, std::string& text) {
        if (!node.IsElement()) {
            text += node.text;
            text += ' ';
        } else if (node.tag != "script" && node.tag != "style") {
            for (const auto& child : node.children) {
                AppendText(*child, text);
            }
        }
    }

    Document* document_;  // counted
    const Node* node_;    // owned by the document's page
};

// A fixed list of nodes taken when the collection is made; it keeps the document counted so the
// nodes stay valid.
class ElementCollection final : public IHTMLElementCollectionStub, private RefCounted {
public:
    ElementCollection(Document* document, std::vector<const Node*> nodes)
        : document_(document), nodes_(std::move(nodes)) {
        document->AddRef();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) ||
            Is(riid, IID_IHTMLElementCollection)) {
            *out = static_cast<IHTMLElementCollection*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE get_length(LONG* p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = static_cast<LONG>(nodes_.size());
        return S_OK;
    }
    // By index (VT_I4 and the like), or the first element whose id or name
    // is the text; S_OK with no object when there is none.
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT, IDispatch** p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = nullptr;
        const Node* found = nullptr;
        // A string is matched case-sensitively against id first, then name, node by node. The
        // first match in collection order wins. This means a BSTR "2" is looked up as an id, never
        // as an index.
        if (name.vt == VT_BSTR) {
            const std::string key =
                Narrow(name.bstrVal != nullptr ? std::wstring(name.bstrVal) : std::wstring());
            for (const Node* node : nodes_) {
                const std::string* id = node->Attribute("id");
                const std::string* nameAttribute = node->Attribute("name");
                if ((id != nullptr && *id == key) ||
                    (nameAttribute != nullptr && *nameAttribute == key)) {
                    found = node;
                    break;
                }
            }
        } else {
            // Any non-string variant that converts to VT_I4 is used as an index. A failed
            // conversion gives E_INVALIDARG, but an index out of range gives S_OK with no object.
            VARIANT index;
            VariantInit(&index);
            if (FAILED(VariantChangeType(&index, &name, 0, VT_I4))) {
                return E_INVALIDARG;
            }
            if (index.lVal >= 0 && static_cast<size_t>(index.lVal) < nodes_.size()) {
                found = nodes_[static_cast<size_t>(index.lVal)];
            }
        }
        if (found == nullptr) {
            return S_OK;
        }
        IHTMLElement* element = nullptr;
        // Each lookup builds a fresh Element through MakeElement.
        const HRESULT hr = document_->MakeElement(found, &element);
        *p = element;
        return hr;
    }

private:
    ~ElementCollection() override { document_->Release(); }
    Document* document_;  // counted
    std::vector<const Node*> nodes_;
};

// A document's window, and its frames collection.
class Window final : public IHTMLWindow2Stub, public IStandinInspect, private RefCounted {
public:
    // The window keeps its document counted until the destructor releases it.
    explicit Window(Document* document) : document_(document) { document->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // IHTMLFramesCollection2 resolves to the same IHTMLWindow2 pointer, which is how the
        // window also serves as its own frames collection.
        if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) ||
            Is(riid, IID_IHTMLFramesCollection2) || Is(riid, IID_IHTMLWindow2)) {
            *out = static_cast<IHTMLWindow2*>(this);
        } else if (Is(riid, kIidInspect)) {
            *out = static_cast<IStandinInspect*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    // The count is the frames this document recorded in LoadFrames.
    HRESULT STDMETHODCALLTYPE get_length(LONG* p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = static_cast<LONG>(document_->Frames().size());
        return S_OK;
    }
    // The window of the frame at an index.
    HRESULT STDMETHODCALLTYPE item(VARIANT* index, VARIANT* result) override {
        if (index == nullptr || result == nullptr) {
            return E_POINTER;
        }
        VariantInit(result);
        VARIANT number;
        VariantInit(&number);
        // Unlike ElementCollection::item, an index that is out of range gives E_INVALIDARG here. A
        // frame that has no current document gives E_FAIL, and each successful call returns a new
        // Window made by get_parentWindow.
        if (FAILED(VariantChangeType(&number, index, 0, VT_I4))) {
            return E_INVALIDARG;
        }
        const auto& frames = document_->Frames();
        if (number.lVal < 0 || static_cast<size_t>(number.lVal) >= frames.size()) {
            return E_INVALIDARG;
        }
        Document* frameDocument =
            frames[static_cast<size_t>(number.lVal)].second->CurrentDocument();
        if (frameDocument == nullptr) {
            return E_FAIL;
        }
        IHTMLWindow2* window = nullptr;
        const HRESULT hr = frameDocument->get_parentWindow(&window);
        if (SUCCEEDED(hr)) {
            result->vt = VT_DISPATCH;
            result->pdispVal = window;
        }
        return hr;
    }
    // Returns this same object, with one more reference.
    HRESULT STDMETHODCALLTYPE get_frames(IHTMLFramesCollection2** p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = static_cast<IHTMLFramesCollection2*>(this);
        AddRef();
        return S_OK;
    }
    // A frame's document is refused to anyone when the frame shows another
    // site than the document holding it, as the real control refuses it to
    // scripts of that document.
    HRESULT STDMETHODCALLTYPE get_document(IHTMLDocument2** p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        *p = nullptr;
        // A document without an owner browser, such as one that has been detached, gives E_FAIL. A
        // root browser has no holder, so its document is always returned; origins are compared
        // only for frames.
        Browser* browser = document_->OwnerBrowser();
        if (browser == nullptr) {
            return E_FAIL;
        }
        if (const Document* holder = HolderOf(*browser)) {
            if (OriginOf(holder->Url()) != OriginOf(document_->Url())) {
                return E_ACCESSDENIED;
            }
        }
        *p = document_;
        document_->AddRef();
        return S_OK;
    }
    // The code is not run, only recorded, and the language argument is ignored. Any result is left
    // as VT_EMPTY.
    HRESULT STDMETHODCALLTYPE execScript(BSTR code, BSTR, VARIANT* result) override {
        if (result != nullptr) {
            VariantInit(result);
        }
        document_->RecordScript(code != nullptr ? std::wstring(code) : std::wstring());
        return S_OK;
    }
    // The inspection methods all forward to the document, so each window of a document reports the
    // same records.
    HRESULT STDMETHODCALLTYPE GetExecutedScripts(BSTR* scripts) override {
        return document_->GetExecutedScripts(scripts);
    }
    HRESULT STDMETHODCALLTYPE GetScriptErrors(ScriptErrorCounts* counts) override {
        return document_->GetScriptErrors(counts);
    }
    HRESULT STDMETHODCALLTYPE GetHostInfoFlags(DWORD* flags) override {
        return document_->GetHostInfoFlags(flags);
    }

private:
    ~Window() override { document_->Release(); }

    // The document whose iframe shows this browser, or null for a root.
    static const Document* HolderOf(Browser& browser) { return browser.Holder(); }

    Document* document_;  // counted
};

}  // namespace

Document::Document(Browser* browser, Page page, std::wstring url, int frameDepth)
    : browser_(browser), page_(std::move(page)), url_(std::move(url)), frameDepth_(frameDepth) {}

HRESULT Document::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (Is(riid, IID_IUnknown) || Is(riid, IID_IDispatch) || Is(riid, IID_IHTMLDocument) ||
        Is(riid, IID_IHTMLDocument2)) {
        *out = static_cast<IHTMLDocument2*>(this);
    } else if (Is(riid, kIidInspect)) {
        *out = static_cast<IStandinInspect*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Each call makes a new wrapper, so asking twice for the same node gives two distinct objects.
// Pointer identity cannot tell whether two results are the same element.
HRESULT Document::MakeElement(const Node* node, IHTMLElement** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<IHTMLElement*>(new Element(this, node));
    return S_OK;
}

// The collection covers every element under the page root at the time of the call.
HRESULT Document::get_all(IHTMLElementCollection** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = new ElementCollection(this, Elements(*page_.root));
    return S_OK;
}

HRESULT Document::get_body(IHTMLElement** p) { return MakeElement(page_.body, p); }
// The active element is always reported as the body.
HRESULT Document::get_activeElement(IHTMLElement** p) { return MakeElement(page_.body, p); }
HRESULT Document::get_title(BSTR* p) { return ReturnText(Widen(page_.title), p); }
HRESULT Document::get_URL(BSTR* p) { return ReturnText(url_, p); }

// Only the document its browser is currently showing asks the browser for its state; a replaced or
// detached document always reports "complete". Any state other than READYSTATE_COMPLETE is shown
// as "interactive".
HRESULT Document::get_readyState(BSTR* p) {
    READYSTATE state = READYSTATE_COMPLETE;
    if (browser_ != nullptr && browser_->CurrentDocument() == this) {
        browser_->get_ReadyState(&state);
    }
    return ReturnText(state == READYSTATE_COMPLETE ? L"complete" : L"interactive", p);
}

// Each call makes a new Window, which holds a reference to this document.
HRESULT Document::get_parentWindow(IHTMLWindow2** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = new Window(this);
    return S_OK;
}

HRESULT Document::get_frames(IHTMLFramesCollection2** p) {
    if (p == nullptr) {
        return E_POINTER;
    }
    *p = new Window(this);
    return S_OK;
}

// The coordinates are relative to the viewport. A point outside the view gives S_OK with no
// element, and a view size of 0 turns that upper bound off. With a vertical scroll of 200, the
// point (10, 50) is tested at page position (10, 250).
HRESULT Document::elementFromPoint(LONG x, LONG y, IHTMLElement** elementHit) {
    if (elementHit == nullptr) {
        return E_POINTER;
    }
    *elementHit = nullptr;
    if (x < 0 || y < 0 || (view_.cx > 0 && x >= view_.cx) || (view_.cy > 0 && y >= view_.cy)) {
        return S_OK;
    }
    const Node* node = HitTest(page_, x + scroll_.x, y + scroll_.y);
    return node != nullptr ? MakeElement(node, elementHit) : S_OK;
}

// Returns every script recorded by RecordScript, each followed by a newline.
HRESULT Document::GetExecutedScripts(BSTR* scripts) { return ReturnText(scripts_, scripts); }

HRESULT Document::GetScriptErrors(ScriptErrorCounts* counts) {
    if (counts == nullptr) {
        return E_POINTER;
    }
    *counts = errors_;
    return S_OK;
}

// The flags are written in every case, but the result is S_FALSE until hostAsked_ is set.
HRESULT Document::GetHostInfoFlags(DWORD* flags) {
    if (flags == nullptr) {
        return E_POINTER;
    }
    *flags = hostFlags_;
    return hostAsked_ ? S_OK : S_FALSE;
}

// A linear search by node pointer over the frames recorded by LoadFrames.
Browser* Document::FrameBrowser(const Node* node) const {
    for (const auto& [frameNode, browser] : frames_) {
        if (frameNode == node) {
            return browser.Get();
        }
    }
    return nullptr;
}

// Nothing loads when the document has no browser or the nesting has reached kMaxFrameDepth. Every
// frame browser is first created and sized to its element's box, and only then are the navigations
// started. That way frames_ is complete before any navigation runs.
void Document::LoadFrames() {
    if (browser_ == nullptr || frameDepth_ >= kMaxFrameDepth) {
        return;
    }
    Browser* root = browser_->Root();
    if (root == nullptr) {
        return;
    }
    for (const Node* node : Elements(*page_.root)) {
        if (node->tag != "iframe" && node->tag != "frame") {
            continue;
        }
        ComPtr<Browser> frame;
        *frame.Put() = new Browser(root, this, frameDepth_ + 1);
        const Box& box = node->box;
        frame->put_Width(box.right - box.left);
        frame->put_Height(box.bottom - box.top);
        frames_.emplace_back(node, std::move(frame));
    }
    // The loop checks browser_ again on each pass: a navigation can lead to Detach, which clears
    // browser_ and empties frames_, so the loop stops there instead of indexing into the emptied
    // list.
    for (size_t i = 0; i < frames_.size() && browser_ != nullptr; ++i) {
        const std::string* source = frames_[i].first->Attribute("src");
        // A missing or empty src loads about:blank; any other src is resolved against this
        // document's URL.
        const std::string url = source != nullptr && !source->empty()
                                    ? ResolveUrl(Narrow(url_), *source)
                                    : std::string("about:blank");
        // The event handlers may replace this document meanwhile.
        const ComPtr<Browser> frame = Share(frames_[i].second.Get());
        frame->StartNavigation(Widen(url), Browser::LoadKind::New, true);
    }
}

// Scripts are not run. Each script element whose text contains "throw" is counted as one error. If
// the page has set window.onerror through execScript, the error is counted as handled by the page
// and the host is not asked. Otherwise the host is asked through OLECMDID_SHOWSCRIPTERROR in the
// document host command group, with this document passed in.
void Document::RunScripts(IOleClientSite* site) {
    for (const Node* node : Elements(*page_.root)) {
        if (node->tag != "script" || node->text.find("throw") == std::string::npos) {
            continue;
        }
        if (pageHandlesErrors_) {
            ++errors_.handledByPage;
            continue;
        }
        ComPtr<IOleCommandTarget> target;
        VARIANT out;
        VariantInit(&out);
        bool goOn = false;
        if (site != nullptr &&
            SUCCEEDED(site->QueryInterface(IID_IOleCommandTarget, target.PutVoid()))) {
            VARIANT in;
            VariantInit(&in);
            in.vt = VT_UNKNOWN;
            in.punkVal = static_cast<IHTMLDocument2*>(this);
            // Only a reply of VT_BOOL VARIANT_TRUE counts as the host continuing. A missing site,
            // a missing command target, a failed Exec or any other reply is counted as a dialog.
            goOn = SUCCEEDED(target->Exec(&kCgidDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR,
                                          OLECMDEXECOPT_DODEFAULT, &in, &out)) &&
                   out.vt == VT_BOOL && out.boolVal == VARIANT_TRUE;
        }
        // Releases whatever the host may have put into the reply.
        VariantClear(&out);
        ++(goOn ? errors_.continuedByHost : errors_.dialogs);
    }
}

// Whitespace is removed before searching, so "window.onerror = f" still matches. The flag is only
// ever set, never cleared.
void Document::RecordScript(const std::wstring& code) {
    scripts_ += code;
    scripts_ += L'\n';
    std::wstring compact;
    for (const wchar_t c : code) {
        if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') {
            compact += c;
        }
    }
    if (compact.find(L"window.onerror=") != std::wstring::npos) {
        pageHandlesErrors_ = true;
    }
}

// browser_ is cleared first, and the frames are moved out, so frames_ is already empty while the
// frames are told to detach. The moved list releases the frame browsers when it goes out of scope.
void Document::Detach() {
    browser_ = nullptr;
    auto frames = std::move(frames_);
    frames_.clear();
    for (auto& [node, frame] : frames) {
        frame->DetachFromRoot();
    }
}

// Each coordinate is clamped to the range from 0 to the content size minus the view size. With a
// content height of 1000 and a view height of 400, a request for 900 becomes 600 and -5 becomes 0.
// Content smaller than the view allows no scrolling at all.
void Document::SetScroll(LONG left, LONG top) {
    const LONG maxLeft = std::max<LONG>(0, page_.contentWidth - view_.cx);
    const LONG maxTop = std::max<LONG>(0, page_.contentHeight - view_.cy);
    const POINT next = {std::clamp<LONG>(left, 0, maxLeft), std::clamp<LONG>(top, 0, maxTop)};
    if (next.x == scroll_.x && next.y == scroll_.y) {
        return;
    }
    scroll_ = next;
    // The handler runs only when the position actually changed. It is called through DISPID_VALUE
    // with no arguments, and its result is discarded.
    if (onscroll_) {
        DISPPARAMS none = {};
        VARIANT result;
        VariantInit(&result);
        onscroll_->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                          &result, nullptr, nullptr);
        VariantClear(&result);
    }
}

// Any earlier handler is dropped first. Only a non-null VT_DISPATCH is kept, so VT_NULL or any
// other value simply removes the handler.
void Document::SetOnScroll(const VARIANT& handler) {
    onscroll_.Reset();
    if (handler.vt == VT_DISPATCH && handler.pdispVal != nullptr) {
        handler.pdispVal->AddRef();
        *onscroll_.Put() = handler.pdispVal;
    }
}

// The caller gets its own reference to the handler. The pointer is written without a null check,
// so it must be valid; Element::get_onscroll passes one it has already initialised.
HRESULT Document::GetOnScroll(VARIANT* handler) {
    if (onscroll_) {
        handler->vt = VT_DISPATCH;
        handler->pdispVal = onscroll_.Get();
        onscroll_->AddRef();
    } else {
        handler->vt = VT_NULL;
    }
    return S_OK;
}

}  // namespace standin
