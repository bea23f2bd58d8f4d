/*
 * Wraps libcurl for a bounded blocking GET, a header-only size query, and resumable downloads that
 * each run on a detached thread. A download's path is registered before its thread starts and
 * released when it ends; this refuses a second download to the same file and lets callers wait for
 * one download or for all. While any ScopedTransferStop lives, the progress callback aborts size
 * queries and downloads, and new ones do not start.
 */
#include "services/http.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "services/file_io.h"

namespace kts {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// libcurl's global set-up is not thread-safe; a function-local static is.
EasyHandle NewEasyHandle() {
    // Runs once per process; a failed init is remembered, and every later call returns null.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (globalInit != CURLE_OK) {
        return nullptr;
    }
    return EasyHandle(curl_easy_init());
}

// Discards the body of an HttpGet without a write function.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Only text is lowered, so prefix must already be in lower case to match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsStatusLine(std::string_view line) { return line.substr(0, 5) == "HTTP/"; }

// The size query's header callback. For a 302 with Content-Length 150 followed by a 200 with 5000,
// the 200's status line resets the value and the result is 5000. A final answer without the header
// leaves 0.
size_t ReadLengthHeader(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    auto* result = static_cast<int32_t*>(target);
    // Only the final answer counts: a redirect's length is its own body's.
    if (IsStatusLine(line)) {
        *result = 0;
    }
    int32_t value = 0;
    if (ReadContentLengthLine(line, &value)) {
        *result = value;
    }
    return count;
}

// The files that a download is writing, so that no second one starts.
class RunningDownloads {
public:
    // False when a download of that path is already registered; set::insert leaves the set
    // unchanged then.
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
    // True once the path is gone, and at once for a path that never ran; false when the timeout
    // passes first.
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

// How many ScopedTransferStop objects live: while one does, every size
// query and download ends itself.
std::atomic<int> g_transferStops{0};

// libcurl calls this during a transfer, also while it connects or waits for
// data (about once a second then); non-zero aborts the transfer.
int AbortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Read on every call, so a stop made after the transfer began still ends it.
    return g_transferStops > 0 ? 1 : 0;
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
    // Set once a body has been refused, so later blocks of the same answer are refused without
    // trying to open the file again.
    bool refused = false;
};

// A download's header callback: it keeps the Content-Range start of the final answer, or -1 when
// that answer has none.
size_t ReadRangeHeader(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    auto* job = static_cast<DownloadJob*>(target);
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

// Opens the file on the first block, choosing by the answer whether the
// body continues the file, replaces it, or is not the package at all.
bool OpenForAnswer(DownloadJob& job) {
    long status = 0;
    curl_easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &status);
    // With a resume at 1000, a 206 with "bytes 1000-..." appends and a 200 rewrites the file from
    // byte 0. A 206 starting elsewhere, or a 404, is refused.
    switch (ActionForAnswer(status, job.rangeStart, job.resumeOffset)) {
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
        case BodyAction::Refuse:
            break;
    }
    return job.stream != nullptr;
}

size_t WriteJobBlock(char* data, size_t size, size_t count, void* target) {
    auto* job = static_cast<DownloadJob*>(target);
    // The file is opened on the first block, once the status and headers are known. Returning 0
    // instead of the block size makes libcurl end with a write error, so an unwanted body never
    // reaches the file.
    if (!job->stream && (job->refused || !OpenForAnswer(*job))) {
        job->refused = true;
        return 0;  // libcurl stops with a write error
    }
    // libcurl passes size 1, so fwrite's item count is the byte count; a short write also stops
    // the transfer.
    return std::fwrite(data, size, count, job->stream.get());
}

void RunDownload(std::unique_ptr<DownloadJob> job) {
    // There is no handle when a stop is in force or libcurl cannot start; the path is still
    // released below.
    EasyHandle handle = g_transferStops == 0 ? NewEasyHandle() : nullptr;
    if (handle) {
        job->handle = handle.get();
        // An open range from the bytes already held: with 1000 bytes it asks for "1000-", with an
        // empty file "0-".
        const std::string range = std::to_string(job->resumeOffset) + "-";
        curl_easy_setopt(handle.get(), CURLOPT_URL, job->url.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &WriteJobBlock);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, job.get());
        curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &ReadRangeHeader);
        curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, job.get());
        // At most five redirects are followed. ReadRangeHeader resets rangeStart at each new
        // status line, so only the final answer's range counts.
        curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, job->limits.connectSeconds);
        // With a limit of 1, the transfer fails once it receives under 1 byte per second for
        // stallSeconds.
        curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, job->limits.stallSeconds);
        curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, kReceiveBlock);
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
        // Without this libcurl never calls the progress function, and a stop could not end the
        // transfer.
        curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_perform(handle.get());
    }
    // The handle and the file are closed before the path is released, so a caller woken by End
    // finds the file no longer held.
    handle.reset();
    job->stream.reset();
    Running().End(job->localPath);
}

}  // namespace

// Blocking GET, bounded by kHttpGetLimit for the connection and for the whole transfer. It returns
// the transfer's CURLcode, or CURLE_FAILED_INIT when no handle can be made. ScopedTransferStop
// does not affect it.
int HttpGet(const char* url, HttpWriteFunction writeFunction, void* writeTarget, bool verbose) {
    EasyHandle handle = NewEasyHandle();
    if (!handle) {
        return CURLE_FAILED_INIT;
    }
    if (verbose) {
        curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_DEBUGFUNCTION, &HttpTrace);
    }
    curl_easy_setopt(handle.get(), CURLOPT_URL, url);
    // libcurl's own default writes the body to standard output.
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION,
                     writeFunction != nullptr ? writeFunction : &DiscardBody);
    if (writeTarget != nullptr) {
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, writeTarget);
    }
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    const long limit = static_cast<long>(kHttpGetLimit.count());
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, limit);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, limit);
    return curl_easy_perform(handle.get());
}

// Debug callback for a verbose HttpGet: it prints each block to standard output after a tag for
// its kind and skips other kinds, such as TLS data.
int HttpTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* tag = nullptr;
    switch (type) {
        case CURLINFO_TEXT:
            tag = "[TEXT]";
            break;
        case CURLINFO_HEADER_IN:
            tag = "[HEADER_IN]";
            break;
        case CURLINFO_HEADER_OUT:
            tag = "[HEADER_OUT]";
            break;
        case CURLINFO_DATA_IN:
            tag = "[DATA_IN]";
            break;
        case CURLINFO_DATA_OUT:
            tag = "[DATA_OUT]";
            break;
        default:
            return 0;
    }
    // The block is not NUL-terminated: write exactly its bytes.
    std::fputs(tag, stdout);
    std::fwrite(data, 1, size, stdout);
    std::fputc('\n', stdout);
    return 0;
}

// The name is matched case-sensitively and must be followed by a blank. "Content-Length: 1234"
// gives 1234, "-5" gives -5, no digits gives 0, and a value above INT32_MAX gives -1; each of
// these returns true.
bool ReadContentLengthLine(std::string_view line, int32_t* value) {
    constexpr std::string_view kPrefix = "Content-Length: ";
    if (line.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    // At most 255 characters of the value are read, and the first non-digit, such as the CR, ends
    // the number.
    std::string_view rest = line.substr(kPrefix.size(), 255);
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        negative = rest[i] == '-';
        ++i;
    }
    int64_t number = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        number = number * 10 + (rest[i] - '0');
        if (number > INT32_MAX) {
            *value = -1;
            return true;
        }
    }
    *value = static_cast<int32_t>(negative ? -number : number);
    return true;
}

// Returns the final answer's Content-Length, or 0 when none is given. It returns -1 when stopped,
// when no handle can be made, or when the request fails, including any status of 400 or more.
int32_t HttpQueryContentLength(const char* url) {
    EasyHandle handle = g_transferStops == 0 ? NewEasyHandle() : nullptr;
    if (!handle) {
        return -1;
    }
    int32_t result = 0;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &ReadLengthHeader);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &result);
    curl_easy_setopt(handle.get(), CURLOPT_HEADER, 0L);
    // The query runs on the launcher's interface thread: bound it, and the
    // redirects, and do not take an error page's length for the file's.
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
    curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    if (curl_easy_perform(handle.get()) != CURLE_OK) {
        return -1;
    }
    return result;
}

bool ReadContentRangeStart(std::string_view line, int64_t* start) {
    constexpr std::string_view kName = "content-range:";
    if (!StartsWithNoCase(line, kName)) {
        return false;
    }
    std::string_view rest = line.substr(kName.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    if (!StartsWithNoCase(rest, "bytes ")) {
        return false;
    }
    rest.remove_prefix(6);
    int64_t number = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        number = number * 10 + (rest[digits] - '0');
        if (number > INT32_MAX) {
            return false;
        }
        ++digits;
    }
    if (digits == 0 || digits >= rest.size() || rest[digits] != '-') {
        return false;
    }
    *start = number;
    return true;
}

// Append only when a 206 starts exactly at the bytes already held; a 206 without a Content-Range
// has rangeStart -1 and is refused.
BodyAction ActionForAnswer(long status, int64_t rangeStart, int32_t resumeOffset) {
    if (status == 206) {
        return rangeStart == resumeOffset ? BodyAction::Append : BodyAction::Refuse;
    }
    // The server ignored the range and sent the whole file.
    if (status == 200) {
        return BodyAction::Replace;
    }
    return BodyAction::Refuse;
}

// Returns 0 once the thread has started and 1 when a download to that path is already running. It
// returns -1 when the file's size cannot be read or no thread can start. The download's own
// outcome is not reported.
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

ScopedTransferStop::ScopedTransferStop() { ++g_transferStops; }
ScopedTransferStop::~ScopedTransferStop() { --g_transferStops; }

bool StopDownloads(std::chrono::milliseconds timeout) {
    // The stop lasts only for the wait, and new downloads may start once this returns. False when
    // some download still runs at the timeout.
    const ScopedTransferStop stop;
    return Running().WaitUntilNoneRuns(timeout);
}

bool IsDownloadRunning(const std::string& localPath) { return Running().IsRunning(localPath); }

bool WaitForDownload(const std::string& localPath, std::chrono::milliseconds timeout) {
    return Running().WaitUntilEnded(localPath, timeout);
}

// 0 when the file cannot be opened, so a missing file is downloaded from its start; -1 when its
// end cannot be found or its size exceeds INT32_MAX.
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
