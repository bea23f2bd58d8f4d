/*
 * Parses raw header lines as libcurl hands them to callbacks, without copying, and decides what a
 * download does with an answer's body. IsStatusLine and ReadContentRangeStart feed the download's
 * header callback, and ActionForAnswer uses their result on the first body block.
 */
#include "services/http_headers.h"

#include <climits>

namespace kts {
namespace {

// Only ASCII capitals in `text` are lowered, so `prefix` must already be lower case.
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

}  // namespace

bool IsStatusLine(std::string_view line) { return line.substr(0, 5) == "HTTP/"; }

bool ReadContentLengthLine(std::string_view line, int32_t* value) {
    constexpr std::string_view kPrefix = "Content-Length: ";
    if (line.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    // At most 255 characters after the name are read; digits beyond are ignored.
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
        // Checked after each digit so the sum never overflows: "2147483648" yields -1 yet still
        // returns true.
        if (number > INT32_MAX) {
            *value = -1;
            return true;
        }
    }
    *value = static_cast<int32_t>(negative ? -number : number);
    return true;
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

BodyAction ActionForAnswer(long status, int64_t rangeStart, int32_t resumeOffset) {
    if (status == 206) {
        // With resumeOffset 100, "bytes 100-" appends; "bytes 0-" or no Content-Range (-1) is
        // refused.
        return rangeStart == resumeOffset ? BodyAction::Append : BodyAction::Refuse;
    }
    // The server ignored the range and sent the whole file.
    if (status == 200) {
        return BodyAction::Replace;
    }
    if (status >= 300 && status <= 399) {
        return BodyAction::Skip;
    }
    return BodyAction::Refuse;
}

}  // namespace kts
