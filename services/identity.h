// The two machine identifiers that the usage statistics carry, computed once
// at the start of every process and kept for its whole life.
#pragma once

#include <cstdint>
#include <string>

namespace kts {

// CPUID leaf 1: the feature flags (EDX), then the version (EAX), as
// "%08x%08x". The same for every processor of one model and stepping.
std::string GetCpuIdentifier();
std::string FormatCpuIdentifier(uint32_t edx, uint32_t eax);
// Six address bytes as twelve upper-case hexadecimal digits.
std::string FormatMacAddress(const uint8_t* address);

// Stores both identifiers; start-up calls it once, before any other thread.
void SetMachineIdentity(std::string cpuIdentifier, std::string macAddress);
const std::string& CpuIdentifier();
const std::string& MacAddress();

}  // namespace kts
