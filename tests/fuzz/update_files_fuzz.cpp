// Feeds hostile bytes to what the update reads from files it did not write
// itself: a package's version resource, the hand-over log and the
// publisher's key list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "services/handover_log.h"
#include "services/pe_version.h"
#include "services/publisher_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Only bytes of the file are read, each read inside it.
    class MemorySource : public kts::ByteSource {
    public:
        MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
        bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
            if (offset > size_ || length > size_ - offset) return false;
            std::memcpy(buffer, data_ + offset, length);
            return true;
        }

    private:
        const uint8_t* data_;
        size_t size_;
    };
    MemorySource source(data, size);
    kts::PeFileVersion(source);
    kts::VersionFromVersionInfo(data, size);
    // A log reads back as it is written, and never grows past its limits.
    const kts::HandOverLog log = kts::HandOverLog::Parse(text);
    const std::string formatted = log.Format();
    if (kts::HandOverLog::Parse(formatted).Format() != formatted ||
        formatted.size() > kts::HandOverLog::kMaxFileBytes) {
        __builtin_trap();
    }
    // Keys are whole pieces of the list, in order, and nothing else.
    if (const auto keys = kts::SplitPublisherKeys(text)) {
        std::string joined;
        for (const std::string& key : *keys) joined += key;
        if (joined != text || keys->empty() || keys->size() > kts::kMaxPublisherKeys) {
            __builtin_trap();
        }
    }
    return 0;
}
