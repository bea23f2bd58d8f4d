#include <windows.h>

#include <cstdlib>

#include "app/startup.h"

// The C++ runtime's default terminate handler names the uncaught exception's
// type on stderr, which a windowed program does not have; it pulls the whole
// name demangler (about 46 KB) into kts.exe for that. Ending the same way
// without the message keeps it out.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    return kts::RunProcess(instance);
}
