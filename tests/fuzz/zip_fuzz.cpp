// Opens the input as a zip archive and extracts every entry, so that the
// directory reader, the local header checks and inflate all see hostile
// bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SkinUI::ZipArchive archive;
    if (!archive.Open(data, size)) return 0;
    // Lookup ignores ASCII case, so both spellings find the same entry.
    if (archive.Find(u"main.xml") != archive.Find(u"MAIN.XML")) __builtin_trap();
    std::vector<uint8_t> out;
    for (const SkinUI::ZipArchive::Entry& entry : archive.Entries()) {
        const bool ok = archive.Extract(entry, out) == SkinUI::ZipArchive::ExtractResult::Ok;
        // Success yields exactly the declared size; failure leaves nothing.
        if (ok ? out.size() != entry.uncompressedSize : !out.empty()) __builtin_trap();
    }
    return 0;
}
