// Feeds hostile WM_COPYDATA payloads to every payload reader, at an odd
// address too, and checks what each reader may return.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read
    // past cbData; and one shifted by a byte, for unaligned UTF-16.
    std::vector<uint8_t> exact(data, data + size);
    std::vector<uint8_t> shifted(size + 1);
    if (size > 0) std::memcpy(shifted.data() + 1, data, size);
    for (const uint8_t* block : {exact.data(), shifted.data() + 1}) {
        if (size == 0) block = nullptr;
        if (auto narrow = kts::ReadNarrowText(block, size)) {
            // The text and its terminator lie within the payload.
            if (size > 0 && narrow->size() >= size) __builtin_trap();
            if (narrow->find('\0') != std::string::npos) __builtin_trap();
        }
        if (auto wide = kts::ReadWideText(block, size)) {
            if (size > 0 && (wide->size() + 1) * 2 > size) __builtin_trap();
            if (wide->find(u'\0') != std::u16string::npos) __builtin_trap();
        }
        if (kts::ReadOwnerHandle(block, size) && size != 4) __builtin_trap();
        if (auto texts = kts::ReadUpdateInfo(block, size)) {
            if (size != sizeof(kts::UpdateInfo)) __builtin_trap();
            // A record read back rebuilds to the same texts.
            auto record = kts::MakeUpdateInfo(texts->md5, texts->updateUrl);
            if (!record) __builtin_trap();
            auto again = kts::ReadUpdateInfo(&*record, sizeof(*record));
            if (!again || again->md5 != texts->md5 || again->updateUrl != texts->updateUrl)
                __builtin_trap();
        }
    }
    uintptr_t wParam = 0;
    std::memcpy(&wParam, data, size < sizeof(wParam) ? size : sizeof(wParam));
    if (auto command = kts::PageCommandOf(wParam)) {
        if (*command >= kts::kPageCommandCount) __builtin_trap();
        if (*command == kts::HTMLWND_GET_BROWSER && wParam != 0) __builtin_trap();
    }
    return 0;
}
