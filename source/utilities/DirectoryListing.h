// Walks the entries of one folder that match a pattern, without "." and "..". The product does not use
// it: it lists by path, and a path follows every link on it, the folder's own name included, so nothing
// that removes may list through it; the removal lists folders through handles it verified (FolderHandles,
// TreeWalk). Kept, with its tests, as the listing by path for one loop:
//
//     for (DirectoryListing listing(folder, L"*.*"); listing.valid();) {
//         listing.advance();
//         handle(listing.currentPath());
//     }
//
// visits every entry exactly once; the last one is handled in the round in which the listing turns
// invalid. A folder that does not exist or cannot be listed gives a listing that is invalid at once.
#pragma once

#include "base/UniqueHandle.h"

#include <string>

class DirectoryListing {
public:
    // Trailing separators of the folder are dropped. A name that does not spell one folder by itself
    // lists nothing: the empty name, one made only of separators, one that is not fully qualified
    // ("C:", "C:..", "\Games", "cache": they resolve against the current drive or folder), a drive's
    // root, or one with a "." or ".." component ("C:\."). The search would otherwise list whatever
    // folder the name happens to resolve to.
    DirectoryListing(const std::wstring& folder, const std::wstring& pattern);

    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // Whether an entry is still ahead.
    bool valid() const { return search_.valid(); }

    // Makes the entry ahead the current one and looks for the next; the search is closed when there
    // is none. Does nothing once the listing is invalid.
    void advance();

    DWORD currentAttributes() const { return current_.dwFileAttributes; }
    bool currentIsFolder() const { return (current_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    std::wstring currentName() const { return current_.cFileName; }
    // The folder, "\" and the entry's name.
    std::wstring currentPath() const;

    const std::wstring& folder() const { return folder_; }

private:
    void skipDotEntries();

    std::wstring folder_;
    UniqueFindHandle search_;
    WIN32_FIND_DATAW current_ = {};
    WIN32_FIND_DATAW ahead_ = {};
};
