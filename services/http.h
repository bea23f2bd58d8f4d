// The client's own HTTP traffic over libcurl's easy interface: a short GET
// whose answer is not read, the size of a remote file, and a resumable
// download on a background thread. Addresses and paths are UTF-8.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kts {

// The time limit of an HttpGet, connection included.
inline constexpr std::chrono::seconds kHttpGetLimit{3};

using HttpWriteFunction = size_t (*)(char* data, size_t size, size_t count, void* target);

// A GET limited to 3 seconds, connection included, that follows no
// redirect. Returns the libcurl result code (0 for success), or
// CURLE_FAILED_INIT when no easy handle could be made.
int HttpGet(const char* url, HttpWriteFunction writeFunction = nullptr, void* writeTarget = nullptr,
            bool verbose = false);

// libcurl's debug callback for a verbose HttpGet: one tagged line on
// standard output per block. Always returns 0.
int HttpTrace(CURL* handle, curl_infotype type, char* data, size_t size, void* userdata);

// The Content-Length of the final answer to a HEAD request (redirects
// followed): 0 when that answer carries none, -1 when the transfer failed or
// the answer is an error status.
int32_t HttpQueryContentLength(const char* url);

// Reads one header line the way the size query does: true when it begins
// with exactly "Content-Length: ", with the value as atoi reads it (leading
// blanks, sign, digits). A value beyond 32 bits reads as -1.
bool ReadContentLengthLine(std::string_view line, int32_t* value);

// Time limits of a background download.
struct DownloadLimits {
    long connectSeconds = 10;
    // Abandoned when less than one byte a second arrives for this long.
    long stallSeconds = 60;
};

// Starts a background download that resumes after what the local file
// already holds. Returns 0 when the thread started, 1 when a download into
// that file is already running, -1 when no thread could be started.
int StartResumableDownload(const char* url, const char* localPath,
                           const DownloadLimits& limits = DownloadLimits());

// While one lives, every size query and download under way ends itself
// within about a second, keeping what it wrote, and those that start end at
// once: at exit, so that no worker is left inside a transfer.
class ScopedTransferStop {
public:
    ScopedTransferStop();
    ~ScopedTransferStop();
    ScopedTransferStop(const ScopedTransferStop&) = delete;
    ScopedTransferStop& operator=(const ScopedTransferStop&) = delete;
};

// Asks every running download to stop, keeping what it has written, and
// waits until none runs: at exit, so that no connection is cut off in the
// middle by the end of the process. False when one still runs after
// `timeout`. Downloads started afterwards run as usual.
bool StopDownloads(std::chrono::milliseconds timeout);

// True while a download into that file runs.
bool IsDownloadRunning(const std::string& localPath);
// Waits until no download into that file runs; false on time-out.
bool WaitForDownload(const std::string& localPath, std::chrono::milliseconds timeout);

// The size of a local file; 0 when it cannot be opened, -1 when it is 2 GiB
// or more.
int32_t GetLocalFileSize(const char* localPath);

// What a download does with the first block of an answer to its ranged
// request, given the final status and the first byte of its Content-Range
// (-1 when it has none).
enum class BodyAction { Append, Replace, Refuse };
BodyAction ActionForAnswer(long status, int64_t rangeStart, int32_t resumeOffset);

// Reads the first byte position of a "Content-Range: bytes A-B/C" line (the
// name in any letter case); false for any other line.
bool ReadContentRangeStart(std::string_view line, int64_t* start);

}  // namespace kts
