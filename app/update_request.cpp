/*
 * Turns an update record into the launcher's 8-bit request: ReadUpdateInfo parses the block, then
 * the address is bounded and narrowed strictly while the checksum is narrowed loosely.
 */
#include "app/update_request.h"

#include "ipc/payload.h"
#include "services/update.h"

namespace kts {
namespace {

// Latin-1 text: each unit below 256 is one byte; nothing for another unit.
std::optional<std::string> ToBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit > 0xFF) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}

}  // namespace

std::optional<UpdateRequest> UpdateRequestFromRecord(const void* data, size_t size) {
    const std::optional<UpdateTexts> texts = ReadUpdateInfo(data, size);
    // The bound is checked in UTF-16 units before narrowing; each unit that survives becomes
    // exactly one byte, so the same bound holds for the bytes.
    if (!texts || texts->updateUrl.size() > kMaxUpdateUrlBytes) {
        return std::nullopt;
    }
    std::optional<std::string> url = ToBytes(texts->updateUrl);
    // One unnarrowable character, or an address of fewer than two bytes such as "h", drops the
    // whole request.
    if (!url || url->size() < 2) {
        return std::nullopt;
    }
    UpdateRequest request;
    request.url = std::move(*url);
    for (const char16_t unit : texts->md5) {
        request.md5.push_back(unit > 0xFF ? '?' : static_cast<char>(unit));
    }
    return request;
}

}  // namespace kts
