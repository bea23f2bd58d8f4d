// What the processor can do, for code that takes a faster way where it can.
#pragma once

namespace kts {

// True when the processor runs SSE2 instructions: always on x86-64; the
// 32-bit Windows build is made for processors without them and asks.
bool CpuHasSse2();

}  // namespace kts
