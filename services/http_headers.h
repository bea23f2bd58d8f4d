// The header lines of an answer that the client's requests read, and what a
// download does with an answer. Needs neither Windows nor libcurl.
#pragma once

#include <cstdint>
#include <string_view>

namespace kts {

// True for the status line that begins each answer ("HTTP/1.1 200 OK").
bool IsStatusLine(std::string_view line);

// Reads one header line the way the size query does: true when it begins
// with exactly "Content-Length: ", with the value as atoi reads it (leading
// blanks, sign, digits). A value beyond 32 bits reads as -1.
bool ReadContentLengthLine(std::string_view line, int32_t* value);

// Reads the first byte position of a "Content-Range: bytes A-B/C" line (the
// name in any letter case); false for any other line.
bool ReadContentRangeStart(std::string_view line, int64_t* start);

// What a download does with the first block of an answer to its ranged
// request, given its status and the first byte of its Content-Range (-1
// when it has none): a redirect's body is passed over, since the redirect
// is followed.
enum class BodyAction { Append, Replace, Skip, Refuse };
BodyAction ActionForAnswer(long status, int64_t rangeStart, int32_t resumeOffset);

}  // namespace kts
