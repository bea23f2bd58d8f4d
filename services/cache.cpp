#include "services/cache.h"

#include <windows.h>

#include <shlobj.h>
#include <wininet.h>

#include <cstdint>
#include <vector>

#include "base/known_folders.h"
#include "base/system_library.h"
#include "base/win_handles.h"
#include "services/cache_entries.h"

namespace kts {
namespace {

// WinINet's URL cache functions, from the system's wininet.dll loaded the
// first time the cache is cleared: nothing else in the client needs WinINet,
// and loading it with the program would lengthen every start.
class UrlCacheApi {
public:
    UrlCacheApi() {
        whole_ = library_.Bind(findFirst, "FindFirstUrlCacheEntryW") &
                 library_.Bind(findNext, "FindNextUrlCacheEntryW") &
                 library_.Bind(findClose, "FindCloseUrlCache") &
                 library_.Bind(deleteEntry, "DeleteUrlCacheEntryW");
    }
    explicit operator bool() const { return whole_; }

    decltype(&::FindFirstUrlCacheEntryW) findFirst = nullptr;
    decltype(&::FindNextUrlCacheEntryW) findNext = nullptr;
    decltype(&::FindCloseUrlCache) findClose = nullptr;
    decltype(&::DeleteUrlCacheEntryW) deleteEntry = nullptr;

private:
    SystemLibrary library_{L"wininet.dll"};
    bool whole_ = false;
};

// A cache entry record of a given byte size, suitably aligned.
class EntryBuffer {
public:
    void Resize(DWORD bytes) {
        words_.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    }
    INTERNET_CACHE_ENTRY_INFOW* Entry() {
        return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(words_.data());
    }

private:
    std::vector<uint64_t> words_;
};

// How often one entry is asked for again because it grew meanwhile.
constexpr int kEntryTries = 8;

// Takes one entry into `buffer` with `call` (a first or a next find): a
// call without a buffer gives the entry's size, and one with a buffer of
// that size takes it. An entry that grows between the two is taken again
// with the size it now has, a few times at most. False at the end of the
// listing or on a failure.
template <typename Call>
bool TakeEntry(EntryBuffer& buffer, Call call) {
    DWORD size = 0;
    INTERNET_CACHE_ENTRY_INFOW* entry = nullptr;
    for (int tries = 0; tries <= kEntryTries; ++tries) {
        if (call(entry, &size)) {
            return entry != nullptr;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
            return false;
        }
        buffer.Resize(size);
        entry = buffer.Entry();
    }
    return false;
}

void DeleteMatchingEntry(const UrlCacheListing& listing, const INTERNET_CACHE_ENTRY_INFOW& entry,
                         bool cookies) {
    const bool isCookie = (entry.CacheEntryType & COOKIE_CACHE_ENTRY) != 0;
    if (isCookie == cookies && entry.lpszSourceUrlName != nullptr) {
        listing.deleteEntry(entry.lpszSourceUrlName);
    }
}

static_assert(kAttributeReadOnly == FILE_ATTRIBUTE_READONLY);
static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kInvalidAttributes == INVALID_FILE_ATTRIBUTES);

// A folder itself, never what a link in its place points to, held so that
// it cannot be renamed, removed or swapped for a link while its contents go;
// an invalid handle when the path is no real folder.
kts::ScopedHandle OpenRealFolder(const std::wstring& path) {
    if (!IsRealFolder(GetFileAttributesW(path.c_str()))) {
        return kts::ScopedHandle();
    }
    kts::ScopedHandle folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !GetFileInformationByHandle(folder.Get(), &info) ||
        !IsRealFolder(info.dwFileAttributes)) {
        return kts::ScopedHandle();
    }
    return folder;
}

}  // namespace

bool ClearIECache() {
    return ClearIECacheIn(KnownFolder(CSIDL_INTERNET_CACHE), KnownFolder(CSIDL_COOKIES));
}

bool ClearIECacheIn(const std::wstring& cacheFolder, const std::wstring& cookieFolder) {
    bool result = DeleteUrlCacheEntries(false);
    if (!cacheFolder.empty()) {
        result = DeleteFolderContents(cacheFolder.c_str());
    }
    result = DeleteUrlCacheEntries(true);
    if (!cookieFolder.empty()) {
        result = DeleteFolderContents(cookieFolder.c_str());
    }
    return result;
}

bool DeleteUrlCacheEntries(bool cookies) {
    const UrlCacheApi& api = LoadedOnce<UrlCacheApi>();
    if (!api) {
        return false;
    }
    UrlCacheListing listing;
    listing.findFirst = [&api](INTERNET_CACHE_ENTRY_INFOW* entry, DWORD* size) {
        return api.findFirst(nullptr, entry, size);
    };
    listing.findNext = api.findNext;
    listing.findClose = api.findClose;
    listing.deleteEntry = api.deleteEntry;
    return DeleteUrlCacheEntriesIn(listing, cookies);
}

bool DeleteUrlCacheEntriesIn(const UrlCacheListing& listing, bool cookies) {
    EntryBuffer buffer;
    HANDLE find = nullptr;
    if (!TakeEntry(buffer, [&](INTERNET_CACHE_ENTRY_INFOW* entry, DWORD* size) {
            find = listing.findFirst(entry, size);
            return find != nullptr;
        })) {
        return false;
    }
    struct CloseFind {
        const UrlCacheListing& listing;
        HANDLE find;
        ~CloseFind() { listing.findClose(find); }
    } const closeFind{listing, find};
    do {
        DeleteMatchingEntry(listing, *buffer.Entry(), cookies);
    } while (TakeEntry(buffer, [&](INTERNET_CACHE_ENTRY_INFOW* entry, DWORD* size) {
        return listing.findNext(find, entry, size) != FALSE;
    }));
    return true;
}

bool DeleteFolderContents(const wchar_t* folder) {
    if (folder == nullptr || *folder == L'\0') {
        return false;
    }
    const std::wstring base(folder);
    // At every level: a folder that is (or has become) a link is not entered.
    const kts::ScopedHandle held = OpenRealFolder(base);
    if (!held) {
        return false;
    }
    WIN32_FIND_DATAW data{};
    kts::ScopedFindFile find(FindFirstFileW((base + L"\\*.*").c_str(), &data));
    if (!find) {
        return false;
    }
    do {
        const CacheEntryPlan plan = PlanCacheEntry(kts::U(data.cFileName), data.dwFileAttributes);
        if (plan.keep) {
            continue;
        }
        const std::wstring path = base + L"\\" + data.cFileName;
        if (plan.clearReadOnly) {
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
        }
        if (plan.enter) {
            DeleteFolderContents(path.c_str());
        }
        if (plan.removeAsFolder) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find.Get(), &data));
    return true;
}

}  // namespace kts
