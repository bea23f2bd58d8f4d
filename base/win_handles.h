// Move-only owners of Windows resources: each closes what it holds exactly
// once, and keeps GetLastError intact while doing so.
#pragma once

#include <windows.h>
// windows.h first: the OLE headers need its types.
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace kts {

template <typename T, typename Traits>
class ScopedResource {
public:
    ScopedResource() = default;
    explicit ScopedResource(T value) : value_(value) {}
    ScopedResource(ScopedResource&& other) noexcept : value_(other.Take()) {}
    ScopedResource& operator=(ScopedResource&& other) noexcept {
        if (this != &other) {
            Reset(other.Take());
        }
        return *this;
    }
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;
    ~ScopedResource() { Reset(); }

    T Get() const { return value_; }
    explicit operator bool() const { return Traits::IsValid(value_); }
    T Take() { return std::exchange(value_, Traits::Invalid()); }
    void Reset(T value = Traits::Invalid()) {
        if (Traits::IsValid(value_)) {
            const DWORD error = GetLastError();
            Traits::Close(value_);
            SetLastError(error);
        }
        value_ = value;
    }

private:
    T value_ = Traits::Invalid();
};

struct KernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
using ScopedHandle = ScopedResource<HANDLE, KernelHandleTraits>;

template <typename T>
struct GdiObjectTraits {
    static T Invalid() { return nullptr; }
    static bool IsValid(T h) { return h != nullptr; }
    static void Close(T h) { DeleteObject(h); }
};
using ScopedBitmap = ScopedResource<HBITMAP, GdiObjectTraits<HBITMAP>>;
using ScopedFont = ScopedResource<HFONT, GdiObjectTraits<HFONT>>;
using ScopedRegion = ScopedResource<HRGN, GdiObjectTraits<HRGN>>;
using ScopedBrush = ScopedResource<HBRUSH, GdiObjectTraits<HBRUSH>>;

struct MemoryDcTraits {
    static HDC Invalid() { return nullptr; }
    static bool IsValid(HDC h) { return h != nullptr; }
    static void Close(HDC h) { DeleteDC(h); }
};
using ScopedMemoryDc = ScopedResource<HDC, MemoryDcTraits>;

struct IconTraits {
    static HICON Invalid() { return nullptr; }
    static bool IsValid(HICON h) { return h != nullptr; }
    static void Close(HICON h) { DestroyIcon(h); }
};
using ScopedIcon = ScopedResource<HICON, IconTraits>;

struct FindFileTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(HANDLE h) { FindClose(h); }
};
using ScopedFindFile = ScopedResource<HANDLE, FindFileTraits>;

struct RegKeyTraits {
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
using ScopedRegKey = ScopedResource<HKEY, RegKeyTraits>;

// A view of a file mapping, unmapped once.
struct MappedViewTraits {
    static void* Invalid() { return nullptr; }
    static bool IsValid(void* p) { return p != nullptr; }
    static void Close(void* p) { UnmapViewOfFile(p); }
};
using ScopedMappedView = ScopedResource<void*, MappedViewTraits>;

// A global memory block from GlobalAlloc, freed once.
struct GlobalMemoryTraits {
    static HGLOBAL Invalid() { return nullptr; }
    static bool IsValid(HGLOBAL h) { return h != nullptr; }
    static void Close(HGLOBAL h) { GlobalFree(h); }
};
using ScopedGlobal = ScopedResource<HGLOBAL, GlobalMemoryTraits>;

// A DLL loaded by LoadLibrary, freed once.
struct ModuleTraits {
    static HMODULE Invalid() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};
using ScopedModule = ScopedResource<HMODULE, ModuleTraits>;

// An owned COM interface pointer: released once, never copied.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The address to receive a new pointer; whatever was held is released.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (p_ != nullptr) {
            std::exchange(p_, nullptr)->Release();
        }
    }

private:
    T* p_ = nullptr;
};

// A BSTR freed when it goes out of scope.
class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(const wchar_t* text) : value_(SysAllocString(text)) {}
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    ~ScopedBstr() { SysFreeString(value_); }
    BSTR Get() const { return value_; }
    BSTR* Put() {
        SysFreeString(value_);
        value_ = nullptr;
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

// OLE (and COM, single-threaded) on this thread for a scope; uninitialised
// at its end only when the initialisation was taken.
class ScopedOleInitialize {
public:
    ScopedOleInitialize() : taken_(SUCCEEDED(OleInitialize(nullptr))) {}
    ScopedOleInitialize(const ScopedOleInitialize&) = delete;
    ScopedOleInitialize& operator=(const ScopedOleInitialize&) = delete;
    ~ScopedOleInitialize() {
        if (taken_) {
            OleUninitialize();
        }
    }

private:
    bool taken_;
};

// A VARIANT cleared when it goes out of scope.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(&value_); }

    // A VT_BSTR copy of the text (VT_EMPTY when it cannot be allocated).
    static ScopedVariant Text(const wchar_t* text) {
        ScopedVariant variant;
        variant.value_.bstrVal = SysAllocString(text);
        if (variant.value_.bstrVal != nullptr) {
            variant.value_.vt = VT_BSTR;
        }
        return variant;
    }
    static ScopedVariant Int(long number) {
        ScopedVariant variant;
        variant.value_.vt = VT_I4;
        variant.value_.lVal = number;
        return variant;
    }

    VARIANT* Get() { return &value_; }
    const VARIANT& Value() const { return value_; }
    // Cleared, for a callee to fill.
    VARIANT* Put() {
        VariantClear(&value_);
        return &value_;
    }

private:
    ScopedVariant(ScopedVariant&& other) noexcept : value_(other.value_) {
        VariantInit(&other.value_);
    }

    VARIANT value_;
};

struct WindowTraits {
    static HWND Invalid() { return nullptr; }
    static bool IsValid(HWND h) { return h != nullptr; }
    static void Close(HWND h) { DestroyWindow(h); }
};
// A window destroyed when its owner goes (same thread only).
using ScopedWindow = ScopedResource<HWND, WindowTraits>;

// A window's DC from GetDC, released with ReleaseDC.
class ScopedWindowDc {
public:
    explicit ScopedWindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ScopedWindowDc(const ScopedWindowDc&) = delete;
    ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
    ~ScopedWindowDc() {
        if (dc_ != nullptr) {
            ReleaseDC(hwnd_, dc_);
        }
    }
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// An object selected into a DC for a scope.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
    ~ScopedSelectObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// The text types of the portable code and of the Win32 API are both UTF-16.
inline const wchar_t* W(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
// 8-bit text in the thread's ANSI code page (addresses handed between the
// processes) for the wide API.
inline std::wstring WideFromAnsi(std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                            result.data(), size);
    }
    return result;
}

// UTF-8 text (paths and addresses of the portable code) for the wide API.
inline std::wstring WideFromUtf8(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}
// Wide text of the API (paths, mostly) as UTF-8 for the portable code.
inline std::string Utf8FromWide(const std::wstring& wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}
inline std::u16string U(const wchar_t* s) {
    return s != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}

}  // namespace kts
