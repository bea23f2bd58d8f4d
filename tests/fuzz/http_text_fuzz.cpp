// Feeds hostile bytes to everything that reads text from the network or the
// servers page: the header line readers, the package file name and the
// statistics encoding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "services/http.h"
#include "services/statistics.h"
#include "services/update.h"

namespace {

// The part before the first dot, without trailing blanks, is one of the
// names Windows opens as a device.
bool IsDeviceStem(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::set<std::string> devices = [] {
        std::set<std::string> names = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        for (const char* port : {"COM", "LPT"}) {
            for (const char* digit :
                 {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\xB9", "\xB2", "\xB3"}) {
                names.insert(std::string(port) + digit);
            }
        }
        return names;
    }();
    return devices.count(stem) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int32_t length = 0;
    if (kts::ReadContentLengthLine(text, &length) && text.substr(0, 16) != "Content-Length: ") {
        __builtin_trap();
    }
    int64_t start = 0;
    if (kts::ReadContentRangeStart(text, &start) && (start < 0 || start > INT32_MAX)) {
        __builtin_trap();
    }
    // A file name never leaves the update folder.
    const std::string name = kts::PackageFileName(text);
    if (name.find_first_of("/\\:?#") != std::string::npos || name == "..") __builtin_trap();
    // ...names no device and no file that Windows spells otherwise.
    if (!name.empty() && (name.back() == '.' || name.back() == ' ' || IsDeviceStem(name) ||
                          kts::Utf16ToUtf8(kts::Utf8ToUtf16(name)) != name)) {
        __builtin_trap();
    }
    // Encoding keeps only unreserved bytes and never grows past three times.
    const std::string encoded = kts::UrlEncode(text);
    if (encoded.size() > 3 * size || encoded.find_first_of(" &?=/") != std::string::npos) {
        __builtin_trap();
    }
    std::u16string address;
    for (size_t i = 0; i + 1 < size; i += 2) {
        address += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    if (kts::ExternalUrlValue(address).find('&') != std::string::npos) __builtin_trap();
    return 0;
}
