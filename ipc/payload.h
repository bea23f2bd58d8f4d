// Checked readers and writers of the payloads in ipc/messages.h. A payload
// comes from another process: a reader never looks past `size` bytes, never
// takes a text without its terminator, and answers nullopt for a payload it
// refuses. What it returns is a copy, so it outlives the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/messages.h"

namespace kts {

// 8-bit text (an address or a link): the bytes before the first NUL, which
// must lie within `size`. A null `data` with `size` 0 is the empty text; a
// null `data` with a size is refused.
std::optional<std::string> ReadNarrowText(const void* data, size_t size);

// UTF-16 text (a title or an address): the units before the first NUL unit,
// which must lie within `size`; an odd size is refused. Null `data` as above.
std::optional<std::u16string> ReadWideText(const void* data, size_t size);

// The 32-bit owner handle of IPC_COPYDATA_SET_OWNER: exactly 4 bytes.
std::optional<uint32_t> ReadOwnerHandle(const void* data, size_t size);

// The texts of an UpdateInfo record: exactly sizeof(UpdateInfo) bytes, each
// field terminated within its own units.
struct UpdateTexts {
    std::u16string md5;
    std::u16string updateUrl;
};
std::optional<UpdateTexts> ReadUpdateInfo(const void* data, size_t size);

// The record for two texts, unused units zero; nullopt when a text does not
// fit its field with its terminator (49 and 511 units at most).
std::optional<UpdateInfo> MakeUpdateInfo(std::u16string_view md5, std::u16string_view updateUrl);

// The page command of a wParam of the registered message: 0 only when the
// whole wParam is 0, otherwise 1 to 5 from its low word; nullopt for any
// other value.
std::optional<unsigned int> PageCommandOf(uintptr_t wParam);

// wParam of WM_PAGE_NOTIFY kind 0 or 1: the kind, and 1 in the high word
// when the command is available.
uint32_t CommandStateWParam(unsigned int kind, bool available);
// lParam of PAGE_NOTIFY_SCROLL: each offset cut to 16 bits, x low, y high.
uint32_t ScrollLParam(int32_t x, int32_t y);

}  // namespace kts
