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

}  // namespace

bool StreamMatchesChecksum(std::FILE* file, const std::string& md5) {
    return !IsMd5Text(md5) || EqualsNoCase(StreamMd5Hex(file), md5);
}

std::string PackageFileName(std::string_view url) {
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

UpdateStep CheckPackage(const UpdatePackage& package) {
    if (package.LocalPath().empty()) {
        return UpdateStep::Unusable;
    }
    const std::string& path = package.LocalPath();
    // Its size changes while it downloads: neither judge nor install it then.
    if (IsDownloadRunning(path)) {
        return UpdateStep::DownloadRunning;
    }
    const int32_t remote = HttpQueryContentLength(package.Url().c_str());
    const int32_t local = GetLocalFileSize(path.c_str());
    if (remote > 0 && local == remote) {
        if (MatchesChecksum(path, package.Md5())) {
            return UpdateStep::Install;
        }
        RemoveFile(path);  // the right size, but not the announced package
    } else if (remote > 0 && local > remote) {
        RemoveFile(path);  // longer than the package: no prefix of it
    }
    switch (package.StartDownload()) {
        case 0:
            return UpdateStep::DownloadStarted;
        case 1:
            return UpdateStep::DownloadRunning;
        default:
            return UpdateStep::DownloadFailed;
    }
}

}  // namespace kts
