/*
 * Puts a script that swallows script errors into a document's window and then into each frame's
 * document, depth first, and answers the control's command-target calls so that no script-error
 * dialog appears. Inject carries a depth counter that InjectErrorHandler starts at 0.
 * ExecHostCommand and QueryHostCommandStatus keep no state and look only at the command group and
 * id.
 */
#include "browser/script_errors.h"

#include <mshtmhst.h>

#include "base/win_handles.h"

namespace kts {
namespace {

using kts::ComPtr;

// CGID_DocHostCommandHandler {f38bc242-b950-11d1-8918-00c04fc2c836}: MinGW's
// headers declare it without a definition in any import library.
constexpr GUID kDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

void Inject(IHTMLDocument2* document, int depth) {
    // The top document is depth 0, so documents down to depth kMaxFrameDepth (32) get the handler
    // and their frames, at depth 33, are not visited.
    if (document == nullptr || depth > kMaxFrameDepth) {
        return;
    }
    ComPtr<IHTMLWindow2> window;
    if (SUCCEEDED(document->get_parentWindow(window.Put())) && window) {
        const kts::ScopedBstr script(kErrorHandlerScript);
        const kts::ScopedBstr language(L"JavaScript");
        kts::ScopedVariant result;
        if (script.Get() != nullptr && language.Get() != nullptr) {
            // The script's outcome is ignored: the frames are visited even when it could not run.
            window->execScript(script.Get(), language.Get(), result.Get());
        }
    }
    ComPtr<IHTMLFramesCollection2> frames;
    if (FAILED(document->get_frames(frames.Put())) || !frames) {
        return;
    }
    long count = 0;
    if (FAILED(frames->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        kts::ScopedVariant index = kts::ScopedVariant::Int(i);
        kts::ScopedVariant item;
        if (FAILED(frames->item(index.Get(), item.Put()))) {
            continue;
        }
        ComPtr<IHTMLWindow2> frameWindow;
        const VARIANT& got = item.Value();
        // Both pointer kinds share the same slot of the variant, so one QueryInterface covers a
        // frame returned either way.
        if ((got.vt == VT_DISPATCH || got.vt == VT_UNKNOWN) && got.punkVal != nullptr) {
            got.punkVal->QueryInterface(IID_IHTMLWindow2, frameWindow.PutVoid());
        }
        ComPtr<IHTMLDocument2> frameDocument;
        if (frameWindow && SUCCEEDED(frameWindow->get_document(frameDocument.Put()))) {
            Inject(frameDocument.Get(), depth + 1);
        }
    }
}

}  // namespace

void InjectErrorHandler(IHTMLDocument2* document) { Inject(document, 0); }

HRESULT ExecHostCommand(const GUID* group, DWORD id, VARIANT* out) {
    if (group == nullptr) {
        return OLECMDERR_E_NOTSUPPORTED;
    }
    // Only this one command of this one group is answered, and its answer tells the control to
    // keep running scripts without showing anything.
    if (IsEqualGUID(*group, kDocHostCommandHandler) && id == OLECMDID_SHOWSCRIPTERROR) {
        if (out == nullptr) {
            return E_POINTER;
        }
        out->vt = VT_BOOL;
        out->boolVal = VARIANT_TRUE;
        return S_OK;
    }
    return OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT QueryHostCommandStatus(const GUID* group) {
    return group != nullptr ? OLECMDERR_E_UNKNOWNGROUP : OLECMDERR_E_NOTSUPPORTED;
}

}  // namespace kts
