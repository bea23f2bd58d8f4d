/*
 * Splits the resource's key list into whole DER SEQUENCE elements and turns the result into a
 * PublisherKeys state. Any malformed list makes the release Unreadable.
 */
#include "services/publisher_keys.h"

#include <cstdint>
#include <utility>

namespace kts {

std::optional<std::vector<std::string>> SplitPublisherKeys(std::string_view bytes) {
    constexpr unsigned char kSequence = 0x30;
    std::vector<std::string> keys;
    while (!bytes.empty()) {
        // Each element needs a tag byte and a length byte. A ninth element is refused before it is
        // read.
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != kSequence ||
            keys.size() == kMaxPublisherKeys) {
            return std::nullopt;
        }
        const unsigned char first = static_cast<unsigned char>(bytes[1]);
        size_t header = 2;
        uint64_t length = first;
        // The long form: 1 to 4 bytes of length follow (0x80 alone, an
        // indefinite length, is no key).
        if (first & 0x80) {
            const size_t count = first & 0x7F;
            if (count == 0 || count > 4 || bytes.size() < 2 + count) {
                return std::nullopt;
            }
            length = 0;
            for (size_t i = 0; i < count; ++i) {
                // The length bytes are read big-endian. For the bytes 0x30 0x82 0x01 0x22 the
                // count is 2, the length is 0x0122 = 290 and the header is 4, so a 294-byte
                // element is kept whole, header included.
                length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
            }
            header += count;
        }
        // A zero length, or one that reaches past the remaining bytes, refuses the whole list.
        if (length == 0 || length > bytes.size() - header) {
            return std::nullopt;
        }
        const size_t whole = header + static_cast<size_t>(length);
        keys.emplace_back(bytes.substr(0, whole));
        bytes.remove_prefix(whole);
    }
    if (keys.empty()) {
        return std::nullopt;
    }
    return keys;
}

PublisherKeys PublisherKeysFromList(std::string_view bytes) {
    PublisherKeys publisher;
    std::optional<std::vector<std::string>> keys = SplitPublisherKeys(bytes);
    // A list that cannot be split becomes Unreadable, never Unsigned.
    publisher.state = keys ? PublisherKeys::State::Keys : PublisherKeys::State::Unreadable;
    if (keys) {
        publisher.keys = std::move(*keys);
    }
    return publisher;
}

}  // namespace kts
