// Clearing the browser cache: the folder walk over fixture trees (desktop.ini
// kept in any case, read-only files removed, files in use kept, links never
// followed) and WinINet's URL cache entries, cookies apart.
#include <windows.h>

#include <shlobj.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "services/cache.h"
#include "tests/windows/service_test_support.h"

namespace {

using kts::test::Exists;
using kts::test::ReadWholeFile;
using kts::test::TempFolder;
using kts::test::WriteTextFile;

// Every path below `folder`, relative to it, sorted.
void Collect(const std::wstring& folder, const std::wstring& prefix,
             std::vector<std::wstring>& out) {
    // The "\\*" pattern lists every entry, including "." and "..", which are skipped below.
    WIN32_FIND_DATAW data{};
    kts::ScopedFindFile find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    // A folder that cannot be listed adds nothing, so Tree of a missing folder is empty.
    if (!find) {
        return;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        out.push_back(prefix + name);
        // Reparse points are listed but never entered, so a folder link's target never shows in
        // the tree and a looping link cannot recurse forever.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Collect(folder + L"\\" + name, prefix + name + L"\\", out);
        }
    } while (FindNextFileW(find.Get(), &data));
}

std::vector<std::wstring> Tree(const std::wstring& folder) {
    std::vector<std::wstring> paths;
    Collect(folder, L"", paths);
    // Sorted so that comparisons do not depend on the order in which the file system returns
    // names.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool MakeFolder(const std::wstring& path) {
    return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

// The wine_get_version export exists only in Wine's ntdll, so finding its address marks a run
// under Wine.
bool IsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"); }

// A link at `link` to `target`. On Windows a symbolic link, or failing the
// privilege, nothing (the test then says so). Wine 8 makes neither symbolic
// links (CreateSymbolicLinkW reports success and makes nothing) nor junctions
// (FSCTL_SET_REPARSE_POINT is not supported), but reports a Unix symbolic
// link to a folder as a reparse point: there a folder link is made with
// ln -s. A Unix link to a file shows as the file itself, so none is made.
bool MakeLink(const std::wstring& link, const std::wstring& target, bool directory) {
    // The return value is ignored; success is judged below from the reparse-point attribute,
    // because a reported success need not have made a link.
    CreateSymbolicLinkW(link.c_str(), target.c_str(), directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    auto isLink = [&] {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    // A file link gets no second attempt, and a folder link that already exists ends the work
    // here.
    if (isLink() || !directory) {
        return isLink();
    }
    using UnixNameFn = char*(CDECL*)(const wchar_t*);
    // Looked up at run time, so the test still loads and runs where this export does not exist.
    const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return false;
    }
    auto toUnix = [&](const std::wstring& path) {
        char* name = unixName(path.c_str());
        std::wstring wide;
        // A null name from the lookup leaves the wide result empty.
        for (const char* c = name; c != nullptr && *c != '\0'; ++c) {
            wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        }
        HeapFree(GetProcessHeap(), 0, name);
        return wide;
    };
    // Wine starts a Unix program detached, with no process handle to wait on.
    kts::test::Start(L"Z:\\bin\\ln -s \"" + toUnix(target) + L"\" \"" + toUnix(link) + L"\"");
    // Polls up to 15000 ms for the attribute to appear; the result says whether the link showed up
    // in time.
    return kts::test::PumpUntil(isLink, 15000);
}

TEST(CacheClearing, FolderContents) {
    TempFolder temp(L"cache");
    const std::wstring cache = temp / L"cache";
    ASSERT_TRUE(MakeFolder(cache));
    const std::wstring c = cache + L"\\";
    ASSERT_TRUE(WriteTextFile(c + L"a.txt", "a"));
    ASSERT_TRUE(WriteTextFile(c + L"readonly.txt", "r"));
    // A read-only file must still be removed, so the clearing has to drop the attribute first.
    ASSERT_TRUE(SetFileAttributesW((c + L"readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteTextFile(c + L"desktop.ini", "[.ShellClassInfo]"));
    ASSERT_TRUE(MakeFolder(c + L"keep"));
    // Three different spellings of desktop.ini check that the kept name is matched without regard
    // to case, at any depth.
    ASSERT_TRUE(WriteTextFile(c + L"keep\\DESKTOP.INI", "k"));
    ASSERT_TRUE(WriteTextFile(c + L"keep\\x.bin", "x"));
    ASSERT_TRUE(MakeFolder(c + L"keep\\inner"));
    ASSERT_TRUE(WriteTextFile(c + L"keep\\inner\\DeskTop.ini", "i"));
    ASSERT_TRUE(MakeFolder(c + L"gone"));
    ASSERT_TRUE(MakeFolder(c + L"gone\\deep"));
    ASSERT_TRUE(MakeFolder(c + L"gone\\deep\\deeper"));
    ASSERT_TRUE(WriteTextFile(c + L"gone\\deep\\deeper\\c.txt", "c"));
    // A name that only begins with desktop.ini is not kept, so gone and everything in it are
    // removed.
    ASSERT_TRUE(WriteTextFile(c + L"gone\\desktop.ini.bak", "not a desktop.ini"));
    ASSERT_TRUE(MakeFolder(c + L"empty"));
    ASSERT_TRUE(MakeFolder(c + L"rodir"));
    ASSERT_TRUE(WriteTextFile(c + L"rodir\\ro.txt", "ro"));
    ASSERT_TRUE(SetFileAttributesW((c + L"rodir\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only folder holding a read-only file: both are expected to be removed.
    ASSERT_TRUE(SetFileAttributesW((c + L"rodir").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteTextFile(c + L"locked.dat", "in use"));
    // Names that sort before and after locked.dat show that the walk goes on past a file it cannot
    // delete.
    ASSERT_TRUE(WriteTextFile(c + L"zzz_after.txt", "z"));
    ASSERT_TRUE(WriteTextFile(c + L"0_before.txt", "0"));

    {
        // Held open without delete sharing, as a running browser holds its index.
        kts::ScopedHandle inUse(CreateFileW((c + L"locked.dat").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(inUse);
        // Returns true even though locked.dat stays, so a file in use does not count as a failure.
        EXPECT_TRUE(kts::DeleteFolderContents(cache.c_str()));
    }

    // Folders survive only where they hold a kept desktop.ini; empty, gone and rodir are all
    // removed.
    const std::vector<std::wstring> expected = {
        L"desktop.ini", L"keep", L"keep\\DESKTOP.INI", L"keep\\inner", L"keep\\inner\\DeskTop.ini",
        L"locked.dat",
    };
    EXPECT_EQ(Tree(cache), expected);
    EXPECT_EQ(ReadWholeFile(c + L"desktop.ini"), "[.ShellClassInfo]");
    EXPECT_EQ(ReadWholeFile(c + L"locked.dat"), "in use");

    // The next clearing takes what was in use before; the folder itself stays.
    EXPECT_TRUE(kts::DeleteFolderContents(cache.c_str()));
    EXPECT_FALSE(Exists(c + L"locked.dat"));
    // Only the contents are cleared; the cache folder itself is never removed.
    EXPECT_TRUE(Exists(cache));
}

TEST(CacheClearing, FoldersThatCannotBeListed) {
    TempFolder temp(L"cache");
    ASSERT_TRUE(WriteTextFile(temp / L"file.txt", "f"));
    ASSERT_TRUE(MakeFolder(temp / L"empty"));
    struct Case {
        std::wstring folder;
        bool result;
    };
    // A missing folder, a path below one, a plain file and an empty path all return false; an
    // empty folder returns true although nothing was deleted.
    const Case cases[] = {
        {temp / L"missing", false},  {temp / L"missing\\deeper", false},
        {temp / L"file.txt", false}, {L"", false},
        {temp / L"empty", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::DeleteFolderContents(c.folder.c_str()), c.result) << c.folder;
    }
    // A null pointer is refused in the same way.
    EXPECT_FALSE(kts::DeleteFolderContents(nullptr));
    // The file passed as a folder keeps its contents.
    EXPECT_EQ(ReadWholeFile(temp / L"file.txt"), "f");
    EXPECT_TRUE(Exists(temp / L"empty"));
}

TEST(CacheClearing, LinksAreNeverFollowedThoughWineKeepsFolderLinksAndMakesNoFileLinks) {
    TempFolder temp(L"cache");
    const std::wstring outside = temp / L"outside";
    const std::wstring cache = temp / L"cache";
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(MakeFolder(outside + L"\\sub"));
    ASSERT_TRUE(WriteTextFile(outside + L"\\precious.txt", "mine"));
    ASSERT_TRUE(WriteTextFile(outside + L"\\sub\\precious2.txt", "mine too"));
    ASSERT_TRUE(WriteTextFile(temp / L"single.txt", "single"));
    ASSERT_TRUE(SetFileAttributesW((temp / L"single.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(MakeFolder(cache));
    ASSERT_TRUE(WriteTextFile(cache + L"\\entry.txt", "e"));
    // Without the folder link there is nothing to check, so the test is skipped; the file link is
    // optional and checked only if it was made.
    if (!MakeLink(cache + L"\\folderlink", outside, true)) {
        GTEST_SKIP() << "this system lets the test make no symbolic link";
    }
    const bool fileLink = MakeLink(cache + L"\\filelink", temp / L"single.txt", false);

    EXPECT_TRUE(kts::DeleteFolderContents(cache.c_str()));

    EXPECT_EQ(ReadWholeFile(outside + L"\\precious.txt"), "mine");
    EXPECT_EQ(ReadWholeFile(outside + L"\\sub\\precious2.txt"), "mine too");
    EXPECT_EQ(ReadWholeFile(temp / L"single.txt"), "single");
    // The target's attributes are not the cache's to change.
    EXPECT_EQ(GetFileAttributesW((temp / L"single.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Exists(cache + L"\\entry.txt"));
    // Checked only when a file link could be made at all.
    EXPECT_FALSE(fileLink && Exists(cache + L"\\filelink"));
    // Wine 8 cannot remove a Unix symbolic link to a folder with
    // RemoveDirectoryW (rmdir refuses a link): there the link stays, its
    // target untouched. Windows removes the link itself.
    if (!IsWine()) {
        EXPECT_FALSE(Exists(cache + L"\\folderlink"));
    }
}

// The cache folder itself may be a link: what it points to is not the
// cache's, and stays whole.
TEST(CacheClearing, CacheFolderThatIsALinkIsNotEntered) {
    TempFolder temp(L"cache");
    const std::wstring outside = temp / L"outside";
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(WriteTextFile(outside + L"\\precious.txt", "mine"));
    // Inside a folder of its own, as the profile's cache folder lies.
    ASSERT_TRUE(MakeFolder(temp / L"profile"));
    const std::wstring link = temp / L"profile\\cachelink";
    if (!MakeLink(link, outside, true)) {
        GTEST_SKIP() << "this system lets the test make no symbolic link";
    }
    // A cache folder that is itself a link is refused outright with false, and nothing under it is
    // touched.
    EXPECT_FALSE(kts::DeleteFolderContents(link.c_str()));
    // Passing the link as both folders checks that the whole clearing also leaves the target
    // alone.
    kts::ClearIECacheIn(link, link);
    EXPECT_EQ(ReadWholeFile(outside + L"\\precious.txt"), "mine");
}

// A fixed expiry far ahead, so committed entries cannot expire while the tests run.
FILETIME FarFuture() {
    SYSTEMTIME time{};
    time.wYear = 2090;
    time.wMonth = 1;
    time.wDay = 1;
    FILETIME result{};
    SystemTimeToFileTime(&time, &result);
    return result;
}

bool AddCacheEntry(const std::wstring& url, DWORD type) {
    wchar_t file[MAX_PATH] = {};
    // CreateUrlCacheEntryW picks a file name for the URL; the body is written before the commit so
    // that the entry records a file that exists.
    if (!CreateUrlCacheEntryW(url.c_str(), 0, L"txt", file, 0) || !WriteTextFile(file, "body")) {
        return false;
    }
    // A zero last-modified time.
    const FILETIME now{};
    // The entry type decides whether this is a page entry or a cookie entry, which the deletions
    // below treat differently.
    return CommitUrlCacheEntryW(url.c_str(), file, FarFuture(), now, type, nullptr, 0, nullptr,
                                nullptr) != FALSE;
}

bool HasCacheEntry(const std::wstring& url) {
    DWORD size = 0;
    // With a null buffer the lookup cannot succeed; ERROR_INSUFFICIENT_BUFFER means the entry
    // exists and only the buffer was too small, while a missing entry sets another error.
    const BOOL found = GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    return found || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

const std::wstring kPages[] = {L"http://www.zorvo.localhost:18080/h6/page.html",
                               L"http://s1.zorvogame.localhost:18080/h6/image.png"};
// Cookie entries are named with the "Cookie:" prefix; both arrays hold two URLs to match
// CountEntries' parameter.
const std::wstring kCookies[] = {L"Cookie:player@zorvo.localhost/",
                                 L"Cookie:player@zorvogame.localhost/h6/"};

void AddEntries() {
    for (const std::wstring& page : kPages) {
        // An ASSERT inside a void helper returns only from the helper, so the callers' count
        // checks are what catch a failed add.
        ASSERT_TRUE(AddCacheEntry(page, NORMAL_CACHE_ENTRY)) << page;
    }
    for (const std::wstring& cookie : kCookies) {
        ASSERT_TRUE(AddCacheEntry(cookie, COOKIE_CACHE_ENTRY)) << cookie;
    }
}

int CountEntries(const std::wstring (&urls)[2]) {
    return static_cast<int>(std::count_if(std::begin(urls), std::end(urls), HasCacheEntry));
}

TEST(CacheClearing, CookieEntriesOnlyWhenAskedFor) {
    AddEntries();
    ASSERT_EQ(CountEntries(kPages), 2);
    ASSERT_EQ(CountEntries(kCookies), 2);

    // With false, page entries go and cookie entries stay.
    EXPECT_TRUE(kts::DeleteUrlCacheEntries(false));
    EXPECT_EQ(CountEntries(kPages), 0);
    EXPECT_EQ(CountEntries(kCookies), 2);

    ASSERT_TRUE(AddCacheEntry(kPages[0], NORMAL_CACHE_ENTRY));
    // With true, the cookie entries go while the page entry added back stays, so the flag chooses
    // which kind is deleted.
    EXPECT_TRUE(kts::DeleteUrlCacheEntries(true));
    EXPECT_EQ(CountEntries(kCookies), 0);
    EXPECT_TRUE(HasCacheEntry(kPages[0]));
    // Removes the remaining page entry so that later tests start without it.
    kts::DeleteUrlCacheEntries(false);
}

// A listing whose entries may grow between the call that gives an entry's
// size and the one that takes it: after each size it gives, an entry grows
// by 64 bytes as often as its count says.
struct GrowingListing {
    // growths is how many more size queries will raise the size; grown is the number of bytes
    // added so far.
    struct Entry {
        std::wstring url;
        int growths;
        DWORD grown = 0;
    };
    std::vector<Entry> entries;
    size_t next = 0;
    std::vector<std::wstring> deleted;
    int closed = 0;

    // Serves both the first and the next query; it moves to the next entry only after a buffer was
    // large enough.
    BOOL Give(INTERNET_CACHE_ENTRY_INFOW* out, DWORD* size) {
        if (next >= entries.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        Entry& entry = entries[next];
        // Needed bytes are the struct, the URL with its terminator, and the growth so far; for
        // example, a 40-character URL after one growth needs sizeof(INTERNET_CACHE_ENTRY_INFOW) +
        // 82 + 64.
        const DWORD needed = static_cast<DWORD>(sizeof(INTERNET_CACHE_ENTRY_INFOW) +
                                                (entry.url.size() + 1) * sizeof(wchar_t)) +
                             entry.grown;
        // The size is reported first and grown afterwards, so a caller that allocates exactly that
        // size fails once more for each remaining growth.
        if (out == nullptr || *size < needed) {
            *size = needed;
            if (entry.growths > 0) {
                --entry.growths;
                entry.grown += 64;
            }
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Clears the caller's whole buffer; the URL is placed right after the struct, inside the
        // size checked above.
        ZeroMemory(out, *size);
        out->dwStructSize = sizeof(INTERNET_CACHE_ENTRY_INFOW);
        out->CacheEntryType = NORMAL_CACHE_ENTRY;
        auto* url = reinterpret_cast<wchar_t*>(out + 1);
        std::copy(entry.url.begin(), entry.url.end(), url);
        out->lpszSourceUrlName = url;
        // Only a successful fill advances, so a caller that retries with a larger buffer gets the
        // same entry.
        ++next;
        return TRUE;
    }

    kts::UrlCacheListing Listing() {
        kts::UrlCacheListing listing;
        listing.findFirst = [this](INTERNET_CACHE_ENTRY_INFOW* out, DWORD* size) {
            // Returns the object's own address as the handle so that findNext can tell it apart; a
            // failed first query gives null.
            return Give(out, size) ? reinterpret_cast<HANDLE>(this) : nullptr;
        };
        listing.findNext = [this](HANDLE find, INTERNET_CACHE_ENTRY_INFOW* out, DWORD* size) {
            return find == reinterpret_cast<HANDLE>(this) ? Give(out, size) : FALSE;
        };
        // Counts the closes so the test can check that one walk closes once and that an empty walk
        // closes nothing.
        listing.findClose = [this](HANDLE) {
            ++closed;
            return TRUE;
        };
        // Records the URL instead of deleting anything, leaving the system's cache untouched.
        listing.deleteEntry = [this](const wchar_t* url) {
            deleted.emplace_back(url);
            return TRUE;
        };
        return listing;
    }
};

TEST(CacheClearing, EntriesThatGrowMeanwhileAreTakenAgain) {
    struct Case {
        const char* what;
        std::vector<int> growths;
        size_t deleted;
    };
    // Entries that grow a few times are still deleted in order; one that keeps growing stops the
    // walk after the entries before it, yet the call still returns true and closes once.
    const Case cases[] = {
        {"none grows", {0, 0, 0}, 3},
        {"the first grows once", {1, 0, 0}, 3},
        {"one in the middle grows twice", {0, 2, 0}, 3},
        {"the last grows", {0, 0, 3}, 3},
        {"one that never stops growing ends the walk there", {0, 1000, 0}, 1},
    };
    for (const Case& c : cases) {
        GrowingListing cache;
        for (size_t i = 0; i < c.growths.size(); ++i) {
            cache.entries.push_back(
                {L"http://www.zorvo.localhost/" + std::to_wstring(i) + L"/entry.html",
                 c.growths[i]});
        }
        EXPECT_TRUE(kts::DeleteUrlCacheEntriesIn(cache.Listing(), false)) << c.what;
        ASSERT_EQ(cache.deleted.size(), c.deleted) << c.what;
        for (size_t i = 0; i < c.deleted; ++i) {
            EXPECT_EQ(cache.deleted[i], cache.entries[i].url) << c.what;
        }
        EXPECT_EQ(cache.closed, 1) << c.what;
    }
    GrowingListing empty;
    // An empty listing already fails at the first query: false is returned, and no handle was
    // opened that would need closing.
    EXPECT_FALSE(kts::DeleteUrlCacheEntriesIn(empty.Listing(), false));
    EXPECT_EQ(empty.closed, 0);
}

TEST(CacheClearing, WholeClearingOverFixtureFolders) {
    struct Case {
        const char* name;
        bool cacheFolderFound;
        bool cacheFolderExists;
        bool cookieFolderExists;
        bool result;
    };
    // Only a missing cookie folder makes the result false; a cache folder that was not reported or
    // does not exist still counts as success.
    const Case cases[] = {
        {"both folders", true, true, true, true},
        {"no cache folder reported", false, false, true, true},
        {"cache folder missing", true, false, true, true},
        {"cookie folder missing", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp(L"clear");
        const std::wstring cache = temp / L"Temporary Internet Files";
        const std::wstring cookies = temp / L"Cookies";
        if (c.cacheFolderExists) {
            ASSERT_TRUE(MakeFolder(cache));
            ASSERT_TRUE(WriteTextFile(cache + L"\\page.htm", "p"));
            ASSERT_TRUE(WriteTextFile(cache + L"\\Desktop.ini", "d"));
        }
        if (c.cookieFolderExists) {
            ASSERT_TRUE(MakeFolder(cookies));
            ASSERT_TRUE(WriteTextFile(cookies + L"\\player@zorvo.txt", "k"));
            ASSERT_TRUE(WriteTextFile(cookies + L"\\desktop.ini", "d"));
        }
        AddEntries();

        // An empty path stands for a cache folder the system did not report.
        EXPECT_EQ(kts::ClearIECacheIn(c.cacheFolderFound ? cache : std::wstring(), cookies),
                  c.result);

        // URL cache entries of both kinds are gone in every case.
        EXPECT_EQ(CountEntries(kPages), 0);
        EXPECT_EQ(CountEntries(kCookies), 0);
        if (c.cacheFolderExists) {
            // Desktop.ini is kept with its own casing; the page file is removed.
            EXPECT_EQ(Tree(cache), std::vector<std::wstring>{L"Desktop.ini"});
        }
        if (c.cookieFolderExists) {
            EXPECT_EQ(Tree(cookies), std::vector<std::wstring>{L"desktop.ini"});
        }
    }
}

TEST(CacheClearing, TheSystemsOwnFolders) {
    // The prefix's own Temporary Internet Files folder, as the buttons clear it.
    wchar_t folder[MAX_PATH + 4] = {};
    // With TRUE as the last argument the folder is created if it does not exist yet.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, TRUE));
    const std::wstring cache = folder;
    ASSERT_TRUE(WriteTextFile(cache + L"\\kts-leftover.htm", "old page"));
    AddEntries();

    // The return value is not checked; the test checks only the effects below.
    kts::ClearIECache();

    EXPECT_FALSE(Exists(cache + L"\\kts-leftover.htm"));
    // The folder itself stays; only its contents and the URL entries are cleared.
    EXPECT_TRUE(Exists(cache));
    EXPECT_EQ(CountEntries(kPages), 0);
    EXPECT_EQ(CountEntries(kCookies), 0);
}

}  // namespace
