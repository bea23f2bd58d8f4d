// The packages this machine's client handed to the installer, by md5, with
// how often: kept across starts, so that a package that does not install
// (or one whose version cannot be read) is not run at every start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kts {

class HandOverLog {
public:
    // The packages remembered; older ones are forgotten.
    static constexpr size_t kMaxEntries = 16;
    // The file is read no further than this.
    static constexpr size_t kMaxFileBytes = 4096;

    // One line a package: 32 lower-case hexadecimal digits, a blank, a
    // decimal count from 1 to 9, "\n". Any other line (a broken or hostile
    // file) is left out; the rest is kept.
    static HandOverLog Parse(std::string_view text);
    std::string Format() const;

    // How often the package was handed over; 0 for one never seen.
    int Count(std::string_view md5) const;
    // One more hand-over of the package, which becomes the newest entry.
    void Add(std::string_view md5);

    // The log file `path` (UTF-8); empty when missing or unreadable.
    static HandOverLog Load(const std::string& path);
    // Replaces the file whole; false (the file as it was) on failure.
    bool Save(const std::string& path) const;

private:
    struct Entry {
        char md5[32];
        int count;
    };
    Entry entries_[kMaxEntries] = {};  // oldest first
    size_t size_ = 0;
};

}  // namespace kts
