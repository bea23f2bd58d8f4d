/*
 * Reports SSE2 support: fixed when compiling for x86-64 or an SSE2 target, asked once of CPUID
 * leaf 1 on other 32-bit x86 builds, false elsewhere.
 */
#include "base/cpu.h"

#if defined(__i386__) && !defined(__SSE2__)
#include <cpuid.h>
#endif

namespace kts {

bool CpuHasSse2() {
#if defined(__x86_64__) || defined(__SSE2__)
    return true;
#elif defined(__i386__)
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace kts
