// Clearing Internet Explorer's cache and cookies: WinINet's URL cache entry
// by entry, then whatever is left in the cache and cookie folders.
#pragma once

#include <windows.h>

#include <wininet.h>

#include <functional>
#include <string>

namespace kts {

// Cache entries, the Temporary Internet Files folder, cookie entries, the
// Cookies folder, in that order; returns the result of the last step.
bool ClearIECache();

// The same over given folders; an empty folder name is one that the system
// did not report, and its step is left out.
bool ClearIECacheIn(const std::wstring& cacheFolder, const std::wstring& cookieFolder);

// Deletes every URL cache entry that is a cookie (`cookies` true) or every
// one that is not (`cookies` false). False when the cache cannot be listed.
bool DeleteUrlCacheEntries(bool cookies);

// The URL cache's listing and deletion, as DeleteUrlCacheEntriesIn uses
// them: WinINet's functions, or a test's.
struct UrlCacheListing {
    // FindFirstUrlCacheEntryW with no search pattern.
    std::function<HANDLE(INTERNET_CACHE_ENTRY_INFOW* entry, DWORD* size)> findFirst;
    std::function<BOOL(HANDLE find, INTERNET_CACHE_ENTRY_INFOW* entry, DWORD* size)> findNext;
    std::function<BOOL(HANDLE find)> findClose;
    std::function<BOOL(const wchar_t* url)> deleteEntry;
};

// DeleteUrlCacheEntries over a given listing. An entry that grows between
// the call that gives its size and the one that takes it is taken again
// with its new size.
bool DeleteUrlCacheEntriesIn(const UrlCacheListing& listing, bool cookies);

// Deletes everything inside `folder` except files named "desktop.ini" (any
// case) and the folders that hold them. A directory junction or symbolic
// link is removed as a link and never followed, and every folder is held
// open while it is emptied, so that none is swapped for a link meanwhile.
// Files in use stay. The folder itself is kept. False when it cannot be
// listed or is itself a link.
bool DeleteFolderContents(const wchar_t* folder);

}  // namespace kts
