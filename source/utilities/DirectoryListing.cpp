/*
 * Lists a folder one entry ahead: the constructor opens the search and reads the first entry other
 * than "." or ".." into ahead_, and each advance moves it to current_ and reads the next. valid()
 * reports whether the search is open, so the search closes as soon as no entry is left ahead.
 */
#include "utilities/DirectoryListing.h"

#include "utilities/PathUtils.h"

#include <cwchar>

namespace {

bool isDotEntry(const WIN32_FIND_DATAW& entry)
{
    return std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0;
}

}  // namespace

DirectoryListing::DirectoryListing(const std::wstring& folder, const std::wstring& pattern) : folder_(folder)
{
    while (!folder_.empty() && (folder_.back() == L'\\' || folder_.back() == L'/'))
        folder_.pop_back();
    // A rejected name leaves the search unopened, so the listing is invalid at once.
    if (!namesOneFolder(folder_))
        return;
    search_.reset(::FindFirstFileW((folder_ + L"\\" + pattern).c_str(), &ahead_));
    skipDotEntries();
}

void DirectoryListing::advance()
{
    if (!valid())
        return;
    current_ = ahead_;
    // When no further entry exists the search closes, yet current_ still holds the last entry for
    // this round.
    if (::FindNextFileW(search_.get(), &ahead_))
        skipDotEntries();
    else
        search_.reset();
}

std::wstring DirectoryListing::currentPath() const
{
    return folder_ + L"\\" + current_.cFileName;
}

void DirectoryListing::skipDotEntries()
{
    // This loops because "." and ".." can come one after the other, and it also stops if the
    // search runs out.
    while (valid() && isDotEntry(ahead_)) {
        if (!::FindNextFileW(search_.get(), &ahead_))
            search_.reset();
    }
}
