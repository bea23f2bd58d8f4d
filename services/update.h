// The client update: the package that the servers page announces is
// downloaded into the update folder in the background, resuming across
// checks, and run as a silent installer once a later check finds it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pe_version.h"

namespace kts {

// The installer's application id, passed as /appid=.
inline constexpr char16_t kUpdateAppId[] = u"{5B1E7C20-8D4A-4F3B-9C61-2A7E0D9F4B18}";
// Announced addresses longer than this are not used.
inline constexpr size_t kMaxUpdateUrlBytes = 255;
// Local paths longer than this many UTF-16 units are not used.
inline constexpr size_t kMaxLocalPathChars = 255;

// The last segment of the address's path: the part after its last "/" (the
// whole address without one), once a query ("?...") and a fragment
// ("#...") are taken off. Empty when that is no plain file name: empty, "." or "..", with a
// character a Windows file name cannot hold (separators and the like), a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or
// without an extension), a trailing dot or blank, or bytes that are not
// exact UTF-8 (the name is kept in the UTF-8 update folder as it is).
std::string PackageFileName(std::string_view url);

// The installer parameters for an executable name, such as kts.exe.
std::u16string InstallerParameters(std::u16string_view executableName);

// One announced package, made for one check.
class UpdatePackage {
public:
    // `updateFolder` is a UTF-8 path ending in a separator. `md5` is the
    // announced checksum text: used when it is 32 hexadecimal digits.
    UpdatePackage(std::string url, std::string md5, const std::string& updateFolder);

    const std::string& Url() const { return url_; }
    const std::string& Md5() const { return md5_; }
    // Empty when the address gives no usable file name or the path is too long.
    const std::string& LocalPath() const { return localPath_; }

    // The remote size is known and equals the local one, and the file
    // matches the announced checksum when there is one.
    bool IsDownloadComplete() const;
    // Starts or resumes the download; see StartResumableDownload.
    int StartDownload() const;

private:
    std::string url_;
    std::string md5_;
    std::string localPath_;
};

enum class UpdateStep {
    Install,          // the package is whole: tell the user and run it
    DownloadStarted,  // a download or resumption began
    DownloadRunning,  // a download into the file is still under way
    DownloadFailed,   // no download thread could be started
    Unusable,         // the address names no package file
    Refused,          // this process downloaded it whole and refused it
};

// What one client process remembers of the packages it checked, each known
// by its address and announced checksum text (see Key).
struct UpdateMemory {
    // A few texts, each once.
    class Texts {
    public:
        bool Has(std::string_view text) const;
        void Add(std::string text);

    private:
        std::vector<std::string> texts_;
    };

    static std::string Key(const UpdatePackage& package);
    // Downloaded by this process from the first byte.
    Texts downloaded;
    // Refused after such a download (its md5, its size or its signer): not
    // downloaded again while the process runs.
    Texts refused;
    // The md5 of every file this process handed to the installer.
    Texts handedOver;
};

// Deletes a package file that is not the announced package. True when it is
// refused for good (in this process): this process downloaded it, so the
// server gives that file, and fetching it again would give it again. A file
// that was there before (an earlier package of the same name) may be
// fetched once.
bool RefusePackage(const UpdatePackage& package, UpdateMemory& memory);

// Whether a whole package goes to the installer.
enum class HandOver {
    Run,
    NotNewer,      // no newer than the running client: never run
    HandedEnough,  // handed over as often as such a package may be
};
// Handed over at most this often, across starts: a newer package that
// failed to install is tried once more, then waits for another md5...
inline constexpr int kMaxHandOversOfNewer = 2;
// ...and a package whose version (or the client's) cannot be read runs once.
inline constexpr int kMaxHandOversUnversioned = 1;
// `handedBefore` counts the earlier hand-overs of the package's md5 on this
// machine; `inThisProcess` tells whether this process handed it over.
HandOver JudgeHandOver(std::optional<FileVersion> package, std::optional<FileVersion> client,
                       int handedBefore, bool inThisProcess);

// The package file as a check judged it whole, for the last check right
// before it runs: whatever changed the file since (another check, another
// launcher) changes one of them.
struct AcceptedPackage {
    int64_t size = -1;
    std::string md5;  // of the whole file, 32 lower-case hexadecimal digits
};

// The size and md5 of an open package file, read from its first byte.
// Nothing when it cannot be read.
std::optional<AcceptedPackage> ReadPackage(std::FILE* file);

// The open file is still the package a check accepted: the same size and md5.
bool StreamIsAcceptedPackage(std::FILE* file, const AcceptedPackage& accepted);

// One check without the user interface: judges the local file, discards one
// that cannot be the announced package, and starts a download when needed.
// On Install, `accepted` (when given) receives the file as it was judged:
// its size equals the remote one, and its md5 the announced checksum when
// the text is one (32 hexadecimal digits). A package refused earlier in the
// process is not asked for again.
UpdateStep CheckPackage(const UpdatePackage& package, UpdateMemory& memory,
                        AcceptedPackage* accepted = nullptr);

}  // namespace kts
