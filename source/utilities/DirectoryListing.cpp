#include "utilities/DirectoryListing.h"

#include <cwchar>

namespace {

bool isDotEntry(const WIN32_FIND_DATAW& entry)
{
    return std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0;
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Windows drops a component made only of dots and spaces, or steps up a level for "..": a name with
// one resolves to some other folder than the one it spells.
bool isDotComponent(const std::wstring& component)
{
    return !component.empty() && component.find_first_not_of(L". ") == std::wstring::npos;
}

// Where the components below the root begin: after "X:\", "\\server\" or "\\?\X:\"; npos for a
// name that is not fully qualified (empty, only separators, rooted on the current drive, drive-relative
// such as "C:" or "C:..", or relative), since such a name resolves against the current drive or folder.
std::wstring::size_type componentsBegin(const std::wstring& folder)
{
    const std::wstring::size_type size = folder.size();
    if (size >= 3 && isDriveLetter(folder[0]) && folder[1] == L':' && isSeparator(folder[2]))
        return 3;
    if (size < 3 || !isSeparator(folder[0]) || !isSeparator(folder[1]))
        return std::wstring::npos;
    if (size >= 4 && (folder[2] == L'?' || folder[2] == L'.') && isSeparator(folder[3])) {
        // A device name: what follows must itself be fully qualified, or a UNC share.
        const std::wstring rest = folder.substr(4);
        const std::wstring::size_type begin = componentsBegin(rest);
        if (begin != std::wstring::npos)
            return 4 + begin;
        return rest.size() > 4 && rest.compare(0, 3, L"UNC") == 0 && isSeparator(rest[3]) ? 8 : std::wstring::npos;
    }
    return 2;
}

// A name that stands for exactly the folder it spells: fully qualified, below a drive's root (a root
// is never a folder of the client, and the removal deletes what a listing returns), with no "." or
// ".." component.
bool namesOneFolder(const std::wstring& folder)
{
    std::wstring::size_type begin = componentsBegin(folder);
    if (begin == std::wstring::npos || begin >= folder.size())
        return false;
    while (begin < folder.size()) {
        std::wstring::size_type end = begin;
        while (end < folder.size() && !isSeparator(folder[end]))
            ++end;
        if (isDotComponent(folder.substr(begin, end - begin)))
            return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

DirectoryListing::DirectoryListing(const std::wstring& folder, const std::wstring& pattern) : folder_(folder)
{
    while (!folder_.empty() && (folder_.back() == L'\\' || folder_.back() == L'/'))
        folder_.pop_back();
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
    while (valid() && isDotEntry(ahead_)) {
        if (!::FindNextFileW(search_.get(), &ahead_))
            search_.reset();
    }
}
