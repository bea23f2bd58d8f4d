// Resumable downloads into local files, each on a background thread of its
// own, and their lifetime: one download per file at a time, all stopped at
// exit. Paths and addresses are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kts {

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

}  // namespace kts
