// A function of a system DLL called as if it were imported, but bound at its
// first call: kts.exe's import table then names only what the launcher's
// first paint needs, and every other DLL loads on the thread and at the
// moment that first needs it.
//
// The compiler calls an imported function through the pointer
// "__imp__Name@Bytes"; system_imports_win.cpp defines those pointers and
// points each at LazyImport<...>::Call. A call loads the DLL from the system
// folder (base/system_library.h) once and binds the function; a DLL or a
// function that is missing gives the function's own failure (`Fallback`),
// as a caller finds when such a function fails, so that it takes the path it
// takes for that failure.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "base/system_library.h"

namespace kts {

// One function bound at its first call.
struct LazyFunction {
    // The DLL's file name in the system folder.
    const wchar_t* library;
    const char* name;
    std::atomic<void (*)()> bound{};

    // The function, or null when its DLL or the function is missing (or
    // memory ran out while loading it). Never throws.
    void (*Bind() noexcept)();
};

template <typename Function>
struct LazyImport;

template <typename Result, typename... Args>
struct LazyImport<Result(WINAPI*)(Args...)> {
    using Function = Result(WINAPI*)(Args...);

    // The arguments' bytes on the stack (a reference is passed as a
    // pointer), which end the import's symbol name.
    static constexpr unsigned ArgumentBytes() {
        return (((sizeof(std::conditional_t<std::is_reference_v<Args>, void*, Args>) + 3) / 4 * 4) +
                ... + 0u);
    }

    // Calls the function of `Entry`, or `Fallback` when it cannot be bound.
    template <LazyFunction& Entry, Function Fallback>
    static Result WINAPI Call(Args... args) noexcept {
        const auto bound = reinterpret_cast<Function>(Entry.Bind());
        return (bound != nullptr ? bound : Fallback)(args...);
    }

    // A missing function's failure: `Value`, with ERROR_PROC_NOT_FOUND as
    // the last error.
    template <auto Value>
    static Result WINAPI Fail(Args...) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        if constexpr (std::is_pointer_v<Result> && std::is_integral_v<decltype(Value)>) {
            return reinterpret_cast<Result>(static_cast<uintptr_t>(Value));
        } else {
            return static_cast<Result>(Value);
        }
    }

    // A missing function that returns nothing does nothing.
    static void WINAPI Skip(Args...) { SetLastError(ERROR_PROC_NOT_FOUND); }
};

}  // namespace kts
