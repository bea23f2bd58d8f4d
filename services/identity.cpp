/*
 * Builds the processor and adapter identifiers once per process and hands out references to the
 * kept pair. The adapter address is picked from whatever NetbiosQueries implementation
 * MacAddressFrom is given.
 */
#include "services/identity.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>

namespace kts {
namespace {

struct MachineIdentity {
    std::string cpuIdentifier;
    std::string macAddress;
};

const MachineIdentity& Identity() {
    // A function-local static is built only once, under the language's thread-safe initialization,
    // and the braces evaluate GetCpuIdentifier before GetMacAddress.
    static const MachineIdentity identity{GetCpuIdentifier(), GetMacAddress()};
    return identity;
}

}  // namespace

std::string FormatCpuIdentifier(uint32_t edx, uint32_t eax) {
    // Sixteen digits and the terminating zero: edx 0x1 and eax 0xA give "000000010000000a".
    char text[17] = {};
    std::snprintf(text, sizeof(text), "%08x%08x", static_cast<unsigned>(edx),
                  static_cast<unsigned>(eax));
    return text;
}

std::string GetCpuIdentifier() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    return FormatCpuIdentifier(edx, eax);
}

std::string FormatMacAddress(const uint8_t* address) {
    // Twelve digits and the terminating zero.
    char text[13] = {};
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    return text;
}

std::string MacAddressFrom(NetbiosQueries& netbios) {
    constexpr size_t kCapacity = 255;
    uint8_t count = 0;
    uint8_t lanas[kCapacity] = {};
    if (!netbios.EnumerateLanas(&count, lanas, kCapacity)) {
        return {};
    }
    // The reported count can exceed the array given, so only the filled part is searched.
    const size_t used = std::min<size_t>(count, kCapacity);
    if (used == 0) {
        return {};
    }
    const uint8_t lana = *std::min_element(lanas, lanas + used);
    netbios.Reset(lana);
    uint8_t address[6] = {};
    if (!netbios.AdapterAddress(lana, address)) {
        return {};
    }
    return FormatMacAddress(address);
}

const std::string& CpuIdentifier() { return Identity().cpuIdentifier; }
const std::string& MacAddress() { return Identity().macAddress; }

}  // namespace kts
