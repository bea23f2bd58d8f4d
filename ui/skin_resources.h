// Where skin files and images come from: loose files under the resource
// path, an archive file there, or an archive held in memory ("membuffer").
// One set of settings serves every window of the process, which creates its
// windows on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/zip_archive.h"

namespace SkinUI {

class SkinResources {
public:
    static constexpr char16_t kMemoryZipName[] = u"membuffer";
    // Archive files are read whole; larger ones are refused.
    static constexpr size_t kMaxArchiveFileSize = 64 * 1024 * 1024;

    // Adds a trailing "\" unless the path is empty or already ends in one.
    static void SetResourcePath(std::u16string_view path);
    static const std::u16string& ResourcePath();

    // An archive file under the resource path; with keepOpen it is read once
    // and kept, otherwise it is read again for every file.
    static void SetResourceZip(std::u16string_view name, bool keepOpen = true);
    // The archive held in memory. When one is already in use it stays, and
    // this copy is dropped. False when the bytes are no archive.
    static bool SetResourceZip(std::vector<uint8_t> bytes);
    static const std::u16string& ResourceZipName();
    static bool UsesArchive();

    // Reads a skin file or image by name: from disk when no archive is set,
    // else from the archive (names compared ignoring case). On failure the
    // error is one of the markup reader's messages.
    static bool ReadFile(std::u16string_view name, std::vector<uint8_t>& out, const char** error);

    // Skin markup stored as a resource of the executable, by id and type.
    using ResourceLoader = bool (*)(uint32_t id, std::u16string_view type,
                                    std::vector<uint8_t>& out);
    static void SetResourceLoader(ResourceLoader loader);
    static bool LoadResource(uint32_t id, std::u16string_view type, std::vector<uint8_t>& out);

    // Back to the initial settings (tests start from here).
    static void Reset();
};

}  // namespace SkinUI
