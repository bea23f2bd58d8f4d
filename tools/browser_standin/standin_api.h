// What the stand-in browser control lets a test read that the real control
// keeps to itself: the scripts given to a window's execScript, what became
// of the script errors of a document and the host flags it was shown with. Asked for with
// QueryInterface on a stand-in document or window; the real control answers E_NOINTERFACE.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <string>

namespace standin {

// {6A1F3C52-8E0B-4D7A-9C61-2B5E7F04D913}
inline constexpr GUID kIidInspect = {
    0x6a1f3c52, 0x8e0b, 0x4d7a, {0x9c, 0x61, 0x2b, 0x5e, 0x7f, 0x04, 0xd9, 0x13}};

struct ScriptErrorCounts {
    // Swallowed by the page's own window.onerror handler.
    LONG handledByPage;
    // Reported to the host, which answered to go on without a dialog.
    LONG continuedByHost;
    // Neither: the real control would show its script-error dialog here.
    LONG dialogs;
};

struct IStandinInspect : public IUnknown {
    // Every text given to execScript of the window, in order, each ended
    // by a line feed.
    virtual HRESULT STDMETHODCALLTYPE GetExecutedScripts(BSTR* scripts) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScriptErrors(ScriptErrorCounts* counts) = 0;
    // The DOCHOSTUIINFO flags that the host's IDocHostUIHandler::GetHostInfo
    // gave when the document was loaded: S_OK with the flags, or S_FALSE
    // with 0 when the host gave none (a frame's document never asks).
    virtual HRESULT STDMETHODCALLTYPE GetHostInfoFlags(DWORD* flags) = 0;
};

// The scripts given to execScript of a stand-in window, or "<no inspect>"
// when `object` is none or will not tell.
inline std::wstring ExecutedScripts(IUnknown* object) {
    IStandinInspect* inspect = nullptr;
    if (object == nullptr ||
        FAILED(object->QueryInterface(kIidInspect, reinterpret_cast<void**>(&inspect)))) {
        return L"<no inspect>";
    }
    BSTR scripts = nullptr;
    const HRESULT hr = inspect->GetExecutedScripts(&scripts);
    inspect->Release();
    std::wstring result = FAILED(hr)           ? L"<no inspect>"
                          : scripts != nullptr ? std::wstring(scripts)
                                               : std::wstring();
    SysFreeString(scripts);
    return result;
}

}  // namespace standin
