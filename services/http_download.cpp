#include "services/http_download.h"

#include <curl/curl.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "services/file_io.h"
#include "services/http_headers.h"
#include "services/http_request.h"

namespace kts {
namespace {

// The files that a download is writing, so that no second one starts.
class RunningDownloads {
public:
    bool TryBegin(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_.insert(path).second;
    }
    void End(const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.erase(path);
        }
        ended_.notify_all();
    }
    bool IsRunning(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_.count(path) != 0;
    }
    bool WaitUntilEnded(const std::string& path, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, timeout, [&] { return paths_.count(path) == 0; });
    }
    bool WaitUntilNoneRuns(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, timeout, [&] { return paths_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::set<std::string> paths_;
};

RunningDownloads& Running() {
    static RunningDownloads* running = new RunningDownloads();  // outlives detached threads
    return *running;
}

// The record a download thread owns.
struct DownloadJob {
    std::string url;
    std::string localPath;
    ScopedFile stream;
    int32_t resumeOffset = 0;
    DownloadLimits limits;
    CURL* handle = nullptr;
    int64_t rangeStart = -1;  // of the answer being received
};

size_t ReadRangeHeader(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    auto* job = static_cast<DownloadJob*>(target);
    // Each answer (each hop of a redirect) is judged on its own.
    if (IsStatusLine(line)) {
        job->rangeStart = -1;
    }
    int64_t start = 0;
    if (ReadContentRangeStart(line, &start)) {
        job->rangeStart = start;
    }
    return count;
}

// A download is received and written in large blocks: fewer calls into the
// socket and the file for the same bytes.
constexpr long kReceiveBlock = 512 * 1024;
constexpr size_t kWriteBlock = 1 << 20;

ScopedFile OpenForDownload(const std::string& path, const char* mode) {
    ScopedFile file = OpenFile(path, mode);
    if (file) {
        std::setvbuf(file.get(), nullptr, _IOFBF, kWriteBlock);
    }
    return file;
}

// Opens the file for the first block of an answer that `action` keeps.
bool OpenForAnswer(DownloadJob& job, BodyAction action) {
    switch (action) {
        case BodyAction::Append:
            job.stream = OpenForDownload(job.localPath, "ab");
            // The file must still end where the range begins.
            if (job.stream && (std::fseek(job.stream.get(), 0, SEEK_END) != 0 ||
                               std::ftell(job.stream.get()) != job.resumeOffset)) {
                job.stream.reset();
            }
            break;
        case BodyAction::Replace:
            job.stream = OpenForDownload(job.localPath, "wb");
            break;
        case BodyAction::Skip:
        case BodyAction::Refuse:
            break;
    }
    return job.stream != nullptr;
}

// Chooses on the first block of an answer whether its body continues the
// file, replaces it, is a redirect's own (passed over), or is not the
// package at all.
size_t WriteJobBlock(char* data, size_t size, size_t count, void* target) {
    auto* job = static_cast<DownloadJob*>(target);
    if (!job->stream) {
        long status = 0;
        curl_easy_getinfo(job->handle, CURLINFO_RESPONSE_CODE, &status);
        const BodyAction action = ActionForAnswer(status, job->rangeStart, job->resumeOffset);
        if (action == BodyAction::Skip) {
            return size * count;
        }
        if (!OpenForAnswer(*job, action)) {
            return 0;  // libcurl stops with a write error
        }
    }
    return std::fwrite(data, size, count, job->stream.get());
}

void RunDownload(std::unique_ptr<DownloadJob> job) {
    EasyHandle handle = NewEasyHandle();
    if (handle) {
        job->handle = handle.get();
        const std::string range = std::to_string(job->resumeOffset) + "-";
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &WriteJobBlock);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, job.get());
        curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &ReadRangeHeader);
        curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, job.get());
        curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, job->limits.connectSeconds);
        curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, job->limits.stallSeconds);
        curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, kReceiveBlock);
        TransferRules rules;
        rules.followRedirects = true;
        rules.stoppable = true;
        PerformTransfer(handle.get(), job->url, rules);
    }
    handle.reset();
    job->stream.reset();
    Running().End(job->localPath);
}

}  // namespace

int StartResumableDownload(const char* url, const char* localPath, const DownloadLimits& limits) {
    auto job = std::make_unique<DownloadJob>();
    job->url = url;
    job->localPath = localPath;
    job->limits = limits;
    if (!Running().TryBegin(job->localPath)) {
        return 1;
    }
    // The size is read once the file is ours, so that no other download moves it.
    job->resumeOffset = GetLocalFileSize(localPath);
    if (job->resumeOffset < 0) {
        Running().End(job->localPath);
        return -1;
    }
    const std::string path = job->localPath;
    try {
        std::thread(&RunDownload, std::move(job)).detach();
    } catch (const std::system_error&) {
        Running().End(path);
        return -1;
    }
    return 0;
}

bool StopDownloads(std::chrono::milliseconds timeout) {
    const ScopedTransferStop stop;
    return Running().WaitUntilNoneRuns(timeout);
}

bool IsDownloadRunning(const std::string& localPath) { return Running().IsRunning(localPath); }

bool WaitForDownload(const std::string& localPath, std::chrono::milliseconds timeout) {
    return Running().WaitUntilEnded(localPath, timeout);
}

int32_t GetLocalFileSize(const char* localPath) {
    ScopedFile file = OpenFile(localPath, "rb");
    if (!file) {
        return 0;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file.get());
    return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

}  // namespace kts
