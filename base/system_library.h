// Functions of a system DLL bound when first wanted rather than imported:
// a DLL that only a rare action needs then costs nothing at start.
#pragma once

#include <windows.h>

#include "base/known_folders.h"
#include "base/win_handles.h"

namespace kts {

// A DLL loaded from the system folder (never from the program's own folder
// or the current one), kept until the object goes.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* fileName)
        : module_(LoadLibraryW(SystemFilePath(fileName).c_str())) {}

    // Sets `function` to the export `name`, or null when the DLL did not
    // load or has no such export; true when it was found.
    template <typename Function>
    bool Bind(Function& function, const char* name) const {
        // Through the generic function type, which any function pointer
        // converts from and back to without a warning.
        function = module_ ? reinterpret_cast<Function>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(module_.Get(), name)))
                           : nullptr;
        return function != nullptr;
    }

private:
    ScopedModule module_;
};

// The one `Api` of the process, made at the first call (safely, whichever
// thread comes first) and never destroyed: its DLLs stay loaded until the
// process ends, so that a worker still inside one while the process exits
// never finds it unloaded under it.
template <typename Api>
const Api& LoadedOnce() {
    static const Api* const api = new Api();
    return *api;
}

}  // namespace kts
