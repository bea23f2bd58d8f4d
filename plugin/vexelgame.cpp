// The game plug-in control: an in-process COM server with one class whose
// dual interface reports the plug-in's version. Pages create it by its
// program id; DllRegisterServer registers its type library (resource
// TYPELIB 1 of this DLL) and its class, DllUnregisterServer removes both.
#include <windows.h>

#include <initguid.h>

#include <objsafe.h>
#include <ole2.h>
#include <olectl.h>
#include <shlwapi.h>

#include <utility>

#include "base/win_handles.h"
#include "vexelgame.h"

namespace {

// Reported by get_Version and written as the class's Version value.
constexpr wchar_t kVersion[] = L"1.0";
// kClassKey starts every path that SetClassValue writes; kClassId is the same class id, written as
// the program ids' CLSID value.
constexpr wchar_t kClassKey[] = L"CLSID\\{FDBFBEA8-7A8E-4905-8361-59D52F1A6D3C}";
constexpr wchar_t kClassId[] = L"{FDBFBEA8-7A8E-4905-8361-59D52F1A6D3C}";
// Written as the class's TypeLib value.
constexpr wchar_t kLibraryId[] = L"{6A2F0C94-31D7-4E85-A0B2-7C19E4D5F360}";
// The version-independent program id. Its CurVer key and the class's ProgID key name
// kProgIdVersioned.
constexpr wchar_t kProgId[] = L"VexelGame.Control";
constexpr wchar_t kProgIdVersioned[] = L"VexelGame.Control.1";
constexpr wchar_t kDescription[] = L"Vexel game plug-in control";
// Component categories: safe for scripting, safe for initialisation.
constexpr wchar_t kSafeForScripting[] = L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
// Each category becomes an empty subkey under the class's Implemented Categories key
// (SetCategory).
constexpr wchar_t kSafeForInitializing[] = L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// Set once in DllMain; ModulePath reads it to find this DLL's file.
HINSTANCE g_module = nullptr;
// g_objects counts live VexelGame objects and g_locks the net LockServer calls. DllCanUnloadNow
// lets the DLL unload only when both are 0.
LONG g_objects = 0;
LONG g_locks = 0;

using kts::ComPtr;
using kts::ScopedRegKey;

// One object serves both interfaces with a single reference count. IUnknown and IDispatch are
// answered with the IVexelGame base.
class VexelGame final : public IVexelGame, public IObjectSafety {
public:
    // Keeps the IVexelGame type information that backs every IDispatch call, and counts itself in
    // g_objects until the destructor runs.
    explicit VexelGame(ComPtr<ITypeInfo> typeInfo) : typeInfo_(std::move(typeInfo)) {
        InterlockedIncrement(&g_objects);
    }
    VexelGame(const VexelGame&) = delete;
    VexelGame& operator=(const VexelGame&) = delete;

    // From the process heap: a failed allocation gives null, so the DLL needs
    // no C++ runtime's exception support.
    static void* operator new(size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }
    static void operator delete(void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // IUnknown must always yield the same pointer, so it shares the IVexelGame base with
        // IDispatch.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_IVexelGame)) {
            *out = static_cast<IVexelGame*>(this);
        } else if (IsEqualIID(iid, IID_IObjectSafety)) {
            *out = static_cast<IObjectSafety*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Each interface handed out carries its own reference, which the caller releases.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&refs_);
        // At 0 the object deletes itself. The destructor is private, so Release is the only way an
        // object ends.
        if (refs == 0) {
            delete this;
        }
        return static_cast<ULONG>(refs);
    }

    // IDispatch, served from the type library.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info == nullptr) {
            return E_POINTER;
        }
        *info = nullptr;
        if (index != 0) {
            return DISP_E_BADINDEX;
        }
        // The caller gets its own reference, and typeInfo_ keeps the one it holds.
        typeInfo_->AddRef();
        *info = typeInfo_.Get();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // Name lookup and Invoke are both delegated to the OLE helpers, which read the methods
        // from the type information, so no DISPID table is written by hand.
        return DispGetIDsOfNames(typeInfo_.Get(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        return DispInvoke(static_cast<IVexelGame*>(this), typeInfo_.Get(), id, flags, params,
                          result, exception, argError);
    }

    // IVexelGame
    STDMETHODIMP get_Version(BSTR* version) override {
        // The caller owns the returned BSTR and frees it with SysFreeString.
        if (version == nullptr) {
            return E_POINTER;
        }
        *version = SysAllocString(kVersion);
        return *version != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // IObjectSafety: the control does nothing that a page could misuse.
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
        // Reports the same two INTERFACESAFE flags as both supported and enabled, whatever the
        // interface id.
        if (supported == nullptr || enabled == nullptr) {
            return E_POINTER;
        }
        *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        *enabled = *supported;
        return S_OK;
    }
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return S_OK; }

private:
    ~VexelGame() { InterlockedDecrement(&g_objects); }

    // Starts at 1 for the reference CreateInstance holds; CreateInstance drops it after its
    // QueryInterface.
    LONG refs_ = 1;
    ComPtr<ITypeInfo> typeInfo_;
};

// This DLL's path in its plain form: a loader may report it with the "\\?\"
// prefix, but the registration must name the file as everyone else does.
bool ModulePath(wchar_t (&path)[MAX_PATH]) {
    wchar_t raw[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_module, raw, MAX_PATH);
    // n == MAX_PATH means the path was cut short, so it is refused along with a failure (0).
    if (n == 0 || n >= MAX_PATH) {
        return false;
    }
    // The UNC test must come first, because the plain "\\?\" prefix is also a prefix of
    // "\\?\UNC\". "\\?\UNC\srv\share\x.dll" loses its 8 characters and gets two backslashes back,
    // giving "\\srv\share\x.dll". "\\?\C:\d\x.dll" loses its 4 characters, giving "C:\d\x.dll".
    if (StrCmpNW(raw, L"\\\\?\\UNC\\", 8) == 0) {
        wnsprintfW(path, MAX_PATH, L"\\\\%s", raw + 8);
    } else if (StrCmpNW(raw, L"\\\\?\\", 4) == 0) {
        lstrcpynW(path, raw + 4, MAX_PATH);
    } else {
        lstrcpynW(path, raw, MAX_PATH);
    }
    return true;
}

HRESULT LoadOwnTypeLib(ComPtr<ITypeLib>& typeLib) {
    wchar_t path[MAX_PATH] = {};
    if (!ModulePath(path)) {
        return E_FAIL;
    }
    // REGKIND_NONE only loads the library from this DLL's resources; it registers nothing.
    return LoadTypeLibEx(path, REGKIND_NONE, typeLib.Put());
}

class ClassFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static: its lifetime is the module's.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // Aggregation is refused, because the object has no separate inner IUnknown.
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // The type library is loaded again for each object created, and a load or lookup failure
        // fails the creation with that HRESULT.
        ComPtr<ITypeLib> typeLib;
        HRESULT hr = LoadOwnTypeLib(typeLib);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<ITypeInfo> typeInfo;
        hr = typeLib->GetTypeInfoOfGuid(IID_IVexelGame, typeInfo.Put());
        if (FAILED(hr)) {
            return hr;
        }
        // The class's own operator new returns null instead of throwing, hence the check below.
        auto* object = new VexelGame(std::move(typeInfo));
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        // QueryInterface adds the reference handed to the caller, and Release drops the
        // constructor's reference, leaving the caller as the only owner. When iid is not
        // supported, the count falls to 0 and the object is deleted.
        hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    // While a lock is held, DllCanUnloadNow answers S_FALSE even with no objects alive.
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            InterlockedIncrement(&g_locks);
        } else {
            InterlockedDecrement(&g_locks);
        }
        return S_OK;
    }
};

// The single factory that DllGetClassObject hands out.
ClassFactory g_factory;

bool SetKeyValue(HKEY root, const wchar_t* subKey, const wchar_t* name, const wchar_t* value) {
    HKEY raw = nullptr;
    if (RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    ScopedRegKey key(raw);
    // REG_SZ sizes are in bytes and include the terminator: "1.0" is 4 units, so 8 bytes.
    const auto bytes = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          bytes) == ERROR_SUCCESS;
}

bool SetClassValue(const wchar_t* below, const wchar_t* name, const wchar_t* value) {
    wchar_t subKey[MAX_PATH] = {};
    // `below` is appended to the class key, so "" writes the class key itself and
    // "\InprocServer32" writes its subkey.
    wnsprintfW(subKey, MAX_PATH, L"%s%s", kClassKey, below);
    return SetKeyValue(HKEY_CLASSES_ROOT, subKey, name, value);
}

bool SetCategory(const wchar_t* category) {
    wchar_t below[MAX_PATH] = {};
    wnsprintfW(below, MAX_PATH, L"\\Implemented Categories\\%s", category);
    // A null value name sets the key's default value, here the empty string.
    return SetClassValue(below, nullptr, L"");
}

// The type library goes last: its key marks the control as installed.
void RemoveRegistration() {
    // Each call removes a key with all its subkeys, and no result is checked, so a partial
    // registration is removed as far as it exists.
    SHDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey);
    SHDeleteKeyW(HKEY_CLASSES_ROOT, kProgId);
    SHDeleteKeyW(HKEY_CLASSES_ROOT, kProgIdVersioned);
    // Unregisters library version 1.0, neutral language, for SYS_WIN32.
    UnRegisterTypeLib(LIBID_VexelGameLib, 1, 0, LANG_NEUTRAL, SYS_WIN32);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // DllMain handles only process attach, so per-thread notifications are switched off.
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // Only CLSID_VexelGame is served.
    if (!IsEqualCLSID(clsid, CLSID_VexelGame)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(iid, out);
}

// Registers the type library and the class; a failed step undoes the rest,
// so that the control is never left half-registered.
STDAPI DllRegisterServer() {
    wchar_t path[MAX_PATH] = {};
    // The path is needed before anything is written, so on this failure there is nothing to undo.
    if (!ModulePath(path)) {
        return SELFREG_E_CLASS;
    }
    // Registered under the plain path given here: Wine's REGKIND_REGISTER
    // records the "\\?\" form that its loader reports.
    ComPtr<ITypeLib> typeLib;
    // The library is loaded without registering, then RegisterTypeLib records it under `path`, the
    // plain form from ModulePath.
    if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, typeLib.Put())) ||
        FAILED(RegisterTypeLib(typeLib.Get(), path, nullptr))) {
        RemoveRegistration();
        return SELFREG_E_TYPELIB;
    }
    // The && chain stops at the first failed write. The class key gets the DLL path, the Apartment
    // model, the program ids, the library id, the version and the two categories. The program id
    // keys point back at the class, and the independent name also points at the versioned one
    // through CurVer.
    const bool ok =
        SetClassValue(L"", nullptr, kDescription) &&
        SetClassValue(L"\\InprocServer32", nullptr, path) &&
        SetClassValue(L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
        SetClassValue(L"\\ProgID", nullptr, kProgIdVersioned) &&
        SetClassValue(L"\\VersionIndependentProgID", nullptr, kProgId) &&
        SetClassValue(L"\\TypeLib", nullptr, kLibraryId) &&
        SetClassValue(L"\\Version", nullptr, kVersion) &&
        SetClassValue(L"\\Control", nullptr, L"") && SetCategory(kSafeForScripting) &&
        SetCategory(kSafeForInitializing) &&
        SetKeyValue(HKEY_CLASSES_ROOT, kProgId, nullptr, kDescription) &&
        SetKeyValue(HKEY_CLASSES_ROOT, L"VexelGame.Control\\CLSID", nullptr, kClassId) &&
        SetKeyValue(HKEY_CLASSES_ROOT, L"VexelGame.Control\\CurVer", nullptr, kProgIdVersioned) &&
        SetKeyValue(HKEY_CLASSES_ROOT, kProgIdVersioned, nullptr, kDescription) &&
        SetKeyValue(HKEY_CLASSES_ROOT, L"VexelGame.Control.1\\CLSID", nullptr, kClassId);
    if (!ok) {
        // Removes the type library registration and whatever keys the chain had already written.
        RemoveRegistration();
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    // Answers S_OK whether or not there was anything to remove.
    RemoveRegistration();
    return S_OK;
}
