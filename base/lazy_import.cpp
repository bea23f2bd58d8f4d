#include "base/lazy_import.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kts {
namespace {

// The DLLs loaded so far, each once and never unloaded: a worker still
// inside one while the process exits never finds it gone under it.
const SystemLibrary& LibraryNamed(const wchar_t* fileName) {
    static std::mutex lock;
    static auto* const loaded =
        new std::vector<std::pair<const wchar_t*, std::unique_ptr<SystemLibrary>>>();
    const std::lock_guard<std::mutex> held(lock);
    for (const auto& library : *loaded) {
        if (std::wcscmp(library.first, fileName) == 0) {
            return *library.second;
        }
    }
    loaded->emplace_back(fileName, std::make_unique<SystemLibrary>(fileName));
    return *loaded->back().second;
}

}  // namespace

void (*LazyFunction::Bind() noexcept)() {
    void (*function)() = bound.load(std::memory_order_acquire);
    if (function != nullptr) {
        return function;
    }
    try {
        if (LibraryNamed(library).Bind(function, name)) {
            bound.store(function, std::memory_order_release);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return function;
}

}  // namespace kts
