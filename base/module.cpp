#include "base/module.h"

#include <atomic>

namespace kts {
namespace {

// Set first thing at start; page threads read it later.
std::atomic<HINSTANCE> g_instance{nullptr};

}  // namespace

void SetModuleInstance(HINSTANCE instance) { g_instance.store(instance); }

HINSTANCE ModuleInstance() { return g_instance.load(); }

}  // namespace kts
