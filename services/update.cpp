#include "services/update.h"

#include <cctype>
#include <utility>

#include "base/text.h"
#include "services/file_io.h"
#include "services/http.h"
#include "services/md5.h"

namespace kts {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool MatchesChecksum(const std::string& localPath, const std::string& md5) {
    return !IsMd5Text(md5) || EqualsNoCase(FileMd5Hex(localPath), md5);
}

// Windows opens these names as devices, with any extension and in any
// letter case: a console, a printer, a serial or parallel port, nothing.
bool IsDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);  // "nul .exe" is the device too
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualsNoCase(stem, device)) {
            return true;
        }
    }
    if (stem.size() != 4 ||
        !(EqualsNoCase(stem.substr(0, 3), "COM") || EqualsNoCase(stem.substr(0, 3), "LPT"))) {
        return false;
    }
    // 1 to 9, and the superscript digits ¹ ² ³ in Latin-1, which Windows counts too.
    const unsigned char digit = static_cast<unsigned char>(stem[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The bytes are UTF-8 that turns into UTF-16 and back unchanged: no
// malformed, overlong or surrogate sequence, each of which Windows would
// see as U+FFFD, so that two such names would share one file.
bool IsExactUtf8(std::string_view text) { return kts::Utf16ToUtf8(kts::Utf8ToUtf16(text)) == text; }

}  // namespace

std::optional<AcceptedPackage> ReadPackage(std::FILE* file) {
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    AcceptedPackage package;
    package.size = std::ftell(file);
    if (package.size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    package.md5 = StreamMd5Hex(file);
    if (package.md5.empty()) {
        return std::nullopt;
    }
    return package;
}

bool StreamIsAcceptedPackage(std::FILE* file, const AcceptedPackage& accepted) {
    const std::optional<AcceptedPackage> now = ReadPackage(file);
    return now && accepted.size > 0 && now->size == accepted.size && now->md5 == accepted.md5;
}

std::string PackageFileName(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) {
            return {};
        }
    }
    // Windows drops a trailing dot or blank, so the file would be another.
    if (name.back() == '.' || name.back() == ' ' || IsDeviceName(name) || !IsExactUtf8(name)) {
        return {};
    }
    return std::string(name);
}

std::u16string InstallerParameters(std::u16string_view executableName) {
    return u" /sp- /VERYSILENT /norestart /appid=" + std::u16string(kUpdateAppId) + u" /appname=" +
           std::u16string(executableName);
}

UpdatePackage::UpdatePackage(std::string url, std::string md5, const std::string& updateFolder)
    : url_(std::move(url)), md5_(std::move(md5)) {
    const std::string name = PackageFileName(url_);
    if (name.empty() || updateFolder.empty() || url_.size() > kMaxUpdateUrlBytes) {
        return;
    }
    std::string path = updateFolder + name;
    if (kts::Utf8ToUtf16(path).size() <= kMaxLocalPathChars) {
        localPath_ = std::move(path);
    }
}

bool UpdatePackage::IsDownloadComplete() const {
    const int32_t remote = HttpQueryContentLength(url_.c_str());
    const int32_t local = GetLocalFileSize(localPath_.c_str());
    return remote > 0 && remote == local && MatchesChecksum(localPath_, md5_);
}

int UpdatePackage::StartDownload() const {
    return StartResumableDownload(url_.c_str(), localPath_.c_str());
}

bool UpdateMemory::Texts::Has(std::string_view text) const {
    for (const std::string& known : texts_) {
        if (known == text) {
            return true;
        }
    }
    return false;
}

void UpdateMemory::Texts::Add(std::string text) {
    if (!Has(text)) {
        texts_.push_back(std::move(text));
    }
}

std::string UpdateMemory::Key(const UpdatePackage& package) {
    // Neither text holds a NUL: it keeps them apart.
    return package.Url() + '\0' + package.Md5();
}

bool RefusePackage(const UpdatePackage& package, UpdateMemory& memory) {
    RemoveFile(package.LocalPath());
    const std::string key = UpdateMemory::Key(package);
    if (!memory.downloaded.Has(key)) {
        return false;
    }
    memory.refused.Add(key);
    return true;
}

HandOver JudgeHandOver(std::optional<FileVersion> package, std::optional<FileVersion> client,
                       int handedBefore, bool inThisProcess) {
    if (package && client && !(*client < *package)) {
        return HandOver::NotNewer;
    }
    const int most = package && client ? kMaxHandOversOfNewer : kMaxHandOversUnversioned;
    return inThisProcess || handedBefore >= most ? HandOver::HandedEnough : HandOver::Run;
}

UpdateStep CheckPackage(const UpdatePackage& package, UpdateMemory& memory,
                        AcceptedPackage* accepted) {
    if (package.LocalPath().empty()) {
        return UpdateStep::Unusable;
    }
    const std::string key = UpdateMemory::Key(package);
    if (memory.refused.Has(key)) {
        return UpdateStep::Refused;
    }
    const std::string& path = package.LocalPath();
    // Its size changes while it downloads: neither judge nor install it then.
    if (IsDownloadRunning(path)) {
        return UpdateStep::DownloadRunning;
    }
    const int32_t remote = HttpQueryContentLength(package.Url().c_str());
    int32_t local = GetLocalFileSize(path.c_str());
    if (remote > 0 && local >= remote) {
        // Judged on the file held against writers, so that the size and md5
        // kept for the start are those of one and the same content.
        if (local == remote) {
            if (const ScopedFile held = OpenFileDenyingWrites(path)) {
                std::optional<AcceptedPackage> judged = ReadPackage(held.get());
                if (judged && judged->size == remote &&
                    (!IsMd5Text(package.Md5()) || EqualsNoCase(judged->md5, package.Md5()))) {
                    if (accepted != nullptr) {
                        *accepted = std::move(*judged);
                    }
                    return UpdateStep::Install;
                }
            }
        }
        // Not the announced package, or longer than it (no prefix of it).
        if (RefusePackage(package, memory)) {
            return UpdateStep::Refused;
        }
        local = 0;
    }
    switch (package.StartDownload()) {
        case 0:
            if (local == 0) {
                memory.downloaded.Add(key);
            }
            return UpdateStep::DownloadStarted;
        case 1:
            return UpdateStep::DownloadRunning;
        default:
            return UpdateStep::DownloadFailed;
    }
}

}  // namespace kts
