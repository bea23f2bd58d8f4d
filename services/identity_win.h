// The adapter address of the machine identity, read through NetBIOS.
#pragma once

#include <string>

namespace kts {

// The address of the adapter bound to the lowest LANA, as twelve upper-case
// hexadecimal digits; empty when NetBIOS gives none.
std::string GetMacAddress();

// Computes the processor identifier, then the adapter address, and keeps
// both for the process (start-up calls it first, in both roles).
void InitMachineIdentity();

}  // namespace kts
