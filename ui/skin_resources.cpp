/*
 * Keeps one process-wide set of resource settings in a function-local static and reads files
 * through it: loose files under the path, an archive file on disk, or archive bytes handed in.
 * SetResourceZip chooses the source and, when the archive is kept open, stores its bytes next to
 * the reader opened over them. ReadFile then uses disk, the open archive, or a one-off read of the
 * archive file. Reset restores the initial settings but leaves the resource loader as it was.
 */
#include "ui/skin_resources.h"

#include "ui/platform.h"

namespace SkinUI {
namespace {

struct State {
    std::u16string path;
    std::u16string zipName;
    bool keepOpen = true;
    // The archive's bytes and the reader over them, while one is kept open.
    std::vector<uint8_t> zipBytes;
    ZipArchive zip;
    SkinResources::ResourceLoader loader = nullptr;
};

// Created on first use, so every caller shares the one instance.
State& S() {
    static State state;
    return state;
}

// The archive's full path is the resource path with its name appended; any result other than Ok is
// a failure, and which one is not reported.
bool ReadArchiveFile(std::vector<uint8_t>& bytes) {
    return ReadWholeFile(S().path + S().zipName, SkinResources::kMaxArchiveFileSize, bytes) ==
           FileReadResult::Ok;
}

// Every failure sets *error and returns false, so error must not be null; an entry of zero bytes
// is refused before extraction, as is one over kMaxEntrySize.
bool ReadFromArchive(const ZipArchive& zip, std::u16string_view name, std::vector<uint8_t>& out,
                     const char** error) {
    const ZipArchive::Entry* entry = zip.Find(name);
    if (entry == nullptr) {
        *error = "Could not find ziped file";
        return false;
    }
    if (entry->uncompressedSize == 0) {
        *error = "File is empty";
        return false;
    }
    if (entry->uncompressedSize > ZipArchive::kMaxEntrySize) {
        *error = "File too large";
        return false;
    }
    if (zip.Extract(*entry, out) != ZipArchive::ExtractResult::Ok) {
        *error = "Could not unzip file";
        return false;
    }
    return true;
}

}  // namespace

void SkinResources::SetResourcePath(std::u16string_view path) {
    S().path.assign(path);
    // Both separators count as trailing, so "skins/" stays as it is while "skins" becomes
    // "skins\".
    if (!S().path.empty() && S().path.back() != u'\\' && S().path.back() != u'/') {
        S().path += u'\\';
    }
}

const std::u16string& SkinResources::ResourcePath() { return S().path; }

void SkinResources::SetResourceZip(std::u16string_view name, bool keepOpen) {
    State& s = S();
    // The same name and mode again does nothing only while the archive is open; otherwise it is
    // closed and read again, so an earlier failed open is tried again.
    if (s.zipName == name && s.keepOpen == keepOpen && s.zip.IsOpen()) {
        return;
    }
    // The reader was opened over zipBytes, so it is closed before they are cleared.
    s.zip.Close();
    s.zipBytes.clear();
    s.zipName.assign(name);
    s.keepOpen = keepOpen;
    // Without keepOpen nothing is read now. A file that reads but is no archive leaves the reader
    // closed and the bytes dropped, so ReadFile reads the file again for each request.
    if (keepOpen && ReadArchiveFile(s.zipBytes) &&
        !s.zip.Open(s.zipBytes.data(), s.zipBytes.size())) {
        s.zipBytes.clear();
    }
}

bool SkinResources::SetResourceZip(std::vector<uint8_t> bytes) {
    State& s = S();
    // Once the memory archive is set, later calls keep it, discard their own bytes and only report
    // whether the first one opened.
    if (s.zipName == kMemoryZipName) {
        return s.zip.IsOpen();
    }
    s.zip.Close();
    s.zipName = kMemoryZipName;
    s.keepOpen = true;
    s.zipBytes = std::move(bytes);
    if (!s.zip.Open(s.zipBytes.data(), s.zipBytes.size())) {
        s.zipBytes.clear();
        return false;
    }
    return true;
}

const std::u16string& SkinResources::ResourceZipName() { return S().zipName; }

bool SkinResources::UsesArchive() { return !S().zipName.empty(); }

bool SkinResources::ReadFile(std::u16string_view name, std::vector<uint8_t>& out,
                             const char** error) {
    State& s = S();
    out.clear();
    // With no archive, the name is joined to the resource path and read from disk under the same
    // size limit as an archive entry; each read result has its own message.
    if (s.zipName.empty()) {
        switch (ReadWholeFile(s.path + std::u16string(name), ZipArchive::kMaxEntrySize, out)) {
            case FileReadResult::Ok:
                return true;
            case FileReadResult::OpenFailed:
                *error = "Error opening file";
                return false;
            case FileReadResult::Empty:
                *error = "File is empty";
                return false;
            case FileReadResult::TooLarge:
                *error = "File too large";
                return false;
            case FileReadResult::ShortRead:
                *error = "Could not read file";
                return false;
        }
        // Reached only for a result value the switch does not name.
        return false;
    }
    if (s.zip.IsOpen()) {
        return ReadFromArchive(s.zip, name, out, error);
    }
    // An archive that is not kept open (or that could not be opened when it
    // was set) is read for this one file.
    std::vector<uint8_t> bytes;
    ZipArchive zip;
    // The memory archive has no file to read again, so once it has failed to open, every read
    // fails here.
    if (s.zipName == kMemoryZipName || !ReadArchiveFile(bytes) ||
        !zip.Open(bytes.data(), bytes.size())) {
        *error = "Error opening zip file";
        return false;
    }
    return ReadFromArchive(zip, name, out, error);
}

void SkinResources::SetResourceLoader(ResourceLoader loader) { S().loader = loader; }

bool SkinResources::LoadResource(uint32_t id, std::u16string_view type, std::vector<uint8_t>& out) {
    out.clear();
    // Without a loader every load fails, with out left empty.
    return S().loader != nullptr && S().loader(id, type, out);
}

void SkinResources::Reset() {
    State& s = S();
    s.zip.Close();
    s.zipBytes.clear();
    s.path.clear();
    s.zipName.clear();
    s.keepOpen = true;
}

}  // namespace SkinUI
