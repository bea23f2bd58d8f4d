/*
 * Turns WM_COPYDATA payloads from another process into owned strings and integers, bounding every
 * read by the size the message states. It also builds the fixed UpdateInfo record and the packed
 * wParam and lParam values that senders.cpp puts on the wire. Wide text passes through
 * WideUpToTerminator, which reads unit by unit with memcpy, so an oddly aligned block is still
 * read correctly and a field with no terminator is refused.
 */
#include "ipc/payload.h"

#include <cstring>
#include <utility>

namespace kts {
namespace {

// Copies the units up to the first NUL among `units` units at `data`; the
// data may be unaligned. nullopt when no NUL is found.
std::optional<std::u16string> WideUpToTerminator(const unsigned char* data, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit = 0;
        // memcpy instead of a char16_t pointer, because the block from WM_COPYDATA carries no
        // alignment promise and reading through a misaligned pointer is undefined.
        std::memcpy(&unit, data + i * sizeof(char16_t), sizeof(unit));
        if (unit == 0) {
            return text;
        }
        text.push_back(unit);
    }
    // Reaching `units` with no NUL means the text ran to the end of its space, and the caller
    // refuses the whole payload.
    return std::nullopt;
}

// Copies the text without its terminator, so the field must already be zeroed, as MakeUpdateInfo's
// value-initialised record is. The `>=` keeps one unit for the NUL: with 50 units, a 49-unit text
// fits and a 50-unit text is refused.
bool CopyField(std::u16string_view text, char16_t* field, size_t units) {
    if (text.size() >= units) {
        return false;
    }
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    return true;
}

}  // namespace

std::optional<std::string> ReadNarrowText(const void* data, size_t size) {
    if (data == nullptr) {
        return size == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(data);
    // memchr searches only the first `size` bytes, so a block with no NUL inside is refused rather
    // than read past its end. For "ab\0cd" with size 5 the result is "ab".
    const void* end = std::memchr(bytes, 0, size);
    if (end == nullptr) {
        return std::nullopt;
    }
    return std::string(bytes, static_cast<const char*>(end));
}

std::optional<std::u16string> ReadWideText(const void* data, size_t size) {
    if (data == nullptr) {
        return size == 0 ? std::optional<std::u16string>(std::u16string()) : std::nullopt;
    }
    // An odd byte count cannot hold whole UTF-16 units: 7 bytes is refused, while 8 bytes gives 4
    // units to scan.
    if (size % sizeof(char16_t) != 0) {
        return std::nullopt;
    }
    return WideUpToTerminator(static_cast<const unsigned char*>(data), size / sizeof(char16_t));
}

std::optional<uint32_t> ReadOwnerHandle(const void* data, size_t size) {
    uint32_t handle = 0;
    // Exactly 4 bytes: SendSetOwner sends the owner as a 32-bit value whatever the pointer width
    // of the sender.
    if (data == nullptr || size != sizeof(handle)) {
        return std::nullopt;
    }
    std::memcpy(&handle, data, sizeof(handle));
    return handle;
}

std::optional<UpdateTexts> ReadUpdateInfo(const void* data, size_t size) {
    if (data == nullptr || size != sizeof(UpdateInfo)) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each field is scanned only within its own units, so an md5 filling all 50 units without a
    // NUL fails the record instead of running on into updateUrl.
    auto md5 = WideUpToTerminator(bytes + offsetof(UpdateInfo, md5), UpdateInfo::kMd5Units);
    auto url =
        WideUpToTerminator(bytes + offsetof(UpdateInfo, updateUrl), UpdateInfo::kUpdateUrlUnits);
    if (!md5 || !url) {
        return std::nullopt;
    }
    return UpdateTexts{std::move(*md5), std::move(*url)};
}

std::optional<UpdateInfo> MakeUpdateInfo(std::u16string_view md5, std::u16string_view updateUrl) {
    UpdateInfo record{};
    if (!CopyField(md5, record.md5, UpdateInfo::kMd5Units) ||
        !CopyField(updateUrl, record.updateUrl, UpdateInfo::kUpdateUrlUnits)) {
        return std::nullopt;
    }
    return record;
}

std::optional<unsigned int> PageCommandOf(uintptr_t wParam) {
    if (wParam == 0) {
        return HTMLWND_GET_BROWSER;
    }
    // Only the low word names the command. A nonzero wParam whose low word is 0, such as 0x10000,
    // is refused, because GET_BROWSER is taken only from a wParam of exactly 0.
    const auto command = static_cast<unsigned int>(wParam & 0xFFFF);
    if (command == HTMLWND_GET_BROWSER || command >= kPageCommandCount) {
        return std::nullopt;
    }
    return command;
}

uint32_t CommandStateWParam(unsigned int kind, bool available) {
    // For the forward state with the command available: 1 | 0x10000 = 0x10001.
    return (kind & 0xFFFF) | (available ? 0x10000u : 0u);
}

uint32_t ScrollLParam(int32_t x, int32_t y) {
    // x is masked to its low 16 bits and y is shifted into the high word, so x = 5 and y = 3 give
    // 0x00030005.
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF);
}

}  // namespace kts
