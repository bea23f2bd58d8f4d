// The two machine identifiers that the usage statistics carry, computed once
// in every process and kept for its whole life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kts {

// CPUID leaf 1: the feature flags (EDX), then the version (EAX), as
// "%08x%08x". The same for every processor of one model and stepping.
std::string GetCpuIdentifier();
std::string FormatCpuIdentifier(uint32_t edx, uint32_t eax);
// Six address bytes as twelve upper-case hexadecimal digits.
std::string FormatMacAddress(const uint8_t* address);

// The NetBIOS calls the adapter address is read through.
class NetbiosQueries {
public:
    // The LANA enumeration: its count byte and its array of `capacity`
    // numbers; false when the call fails.
    virtual bool EnumerateLanas(uint8_t* count, uint8_t* lanas, size_t capacity) = 0;
    // Resets a LANA; its result does not matter, the status query tells.
    virtual void Reset(uint8_t lana) = 0;
    // The adapter status of a LANA: its six address bytes.
    virtual bool AdapterAddress(uint8_t lana, uint8_t* address) = 0;

protected:
    ~NetbiosQueries() = default;
};

// The address of the adapter bound to the lowest LANA enumerated (a count
// past the array is cut to it); empty when a call fails or there is none.
std::string MacAddressFrom(NetbiosQueries& netbios);

// The adapter address of this machine (services/identity_win.cpp); empty
// where there is no NetBIOS, as natively.
std::string GetMacAddress();

// Both identifiers, made at the first call of either (safely, whichever
// thread comes first: the statistics worker, before the first request that
// carries them), the processor identifier first, and kept for the process.
const std::string& CpuIdentifier();
const std::string& MacAddress();

}  // namespace kts
