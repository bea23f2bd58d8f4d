/*
 * Keeps a small, oldest-first table of package md5s with their hand-over counts, and reads and
 * writes it as a text file with one line per package. Parse feeds each valid line through Add, so
 * duplicate md5s add up their counts (capped at 9) and the later line's package ends up newest.
 * Save writes Format's text through ReplaceFileContent.
 */
#include "services/handover_log.h"

#include <algorithm>

#include "services/file_io.h"

namespace kts {
namespace {

// The highest count kept, which is also the largest that Format's single digit can write.
constexpr int kMaxCount = 9;

bool IsLowerMd5(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

HandOverLog HandOverLog::Parse(std::string_view text) {
    HandOverLog log;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A last line without its end is a cut file: not taken.
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Exactly 34 bytes with no carriage return, so "\r\n" lines are all dropped; upper-case
        // hexadecimal is refused too.
        if (line.size() != 34 || line[32] != ' ' || line[33] < '1' || line[33] > '9' ||
            !IsLowerMd5(line.substr(0, 32))) {
            continue;
        }
        const std::string_view md5 = line.substr(0, 32);
        // A count of 3 calls Add three times; a later line for the same md5 with 4 brings it to 7.
        for (int i = 0; i < line[33] - '0'; ++i) {
            log.Add(md5);
        }
    }
    return log;
}

std::string HandOverLog::Format() const {
    std::string text;
    for (size_t i = 0; i < size_; ++i) {
        text.append(entries_[i].md5, 32);
        text += ' ';
        text += static_cast<char>('0' + entries_[i].count);
        text += '\n';
    }
    return text;
}

int HandOverLog::Count(std::string_view md5) const {
    for (size_t i = 0; i < size_; ++i) {
        if (md5 == std::string_view(entries_[i].md5, 32)) {
            return entries_[i].count;
        }
    }
    return 0;
}

void HandOverLog::Add(std::string_view md5) {
    if (md5.size() != 32) {
        return;
    }
    const int count = std::min(Count(md5) + 1, kMaxCount);
    // The entry that leaves its place: the package's own, else the oldest
    // of a full log; the package comes last.
    size_t gone = 0;
    while (gone < size_ && md5 != std::string_view(entries_[gone].md5, 32)) {
        ++gone;
    }
    if (gone == size_) {
        // When the log is full, slot 0 (the oldest) is dropped and size_ stays 16; otherwise the
        // new slot lies past the end and the shift below moves nothing.
        gone = size_ < kMaxEntries ? size_++ : 0;
    }
    std::copy(entries_ + gone + 1, entries_ + size_, entries_ + gone);
    Entry& last = entries_[size_ - 1];
    std::copy(md5.begin(), md5.end(), last.md5);
    last.count = count;
}

HandOverLog HandOverLog::Load(const std::string& path) {
    const ScopedFile file = OpenFile(path, "rb");
    if (!file) {
        return {};
    }
    std::string text(kMaxFileBytes, '\0');
    // A file longer than the limit is cut here, and Parse then drops the cut last line.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    return Parse(text);
}

bool HandOverLog::Save(const std::string& path) const { return ReplaceFileContent(path, Format()); }

}  // namespace kts
