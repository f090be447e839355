#include "utilities/PathUtils.h"

#include "base/PathText.h"

#include <windows.h>

#include <vector>

namespace {

constexpr const wchar_t* kSeparators = L"\\/";

// The last separator before the path's final character, so that one trailing separator is skipped.
std::wstring::size_type lastInnerSeparator(const std::wstring& path)
{
    if (path.size() < 2)
        return std::wstring::npos;
    return path.find_last_of(kSeparators, path.size() - 2);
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
    if (size >= 4 && isSeparator(folder[0]) && isSeparator(folder[1]) && (folder[2] == L'?' || folder[2] == L'.') &&
        isSeparator(folder[3])) {
        // A device name: what follows must itself be fully qualified, or a UNC share.
        const std::wstring rest = folder.substr(4);
        const std::wstring::size_type begin = componentsBegin(rest);
        if (begin != std::wstring::npos)
            return 4 + begin;
        return rest.size() > 4 && rest.compare(0, 3, L"UNC") == 0 && isSeparator(rest[3]) ? 8 : std::wstring::npos;
    }
    if (!isAbsolutePath(folder))
        return std::wstring::npos;
    return isSeparator(folder[0]) ? 2 : 3;
}

}  // namespace

std::wstring parentPath(const std::wstring& path)
{
    const std::wstring::size_type separator = lastInnerSeparator(path);
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

std::wstring leafName(const std::wstring& path)
{
    const std::wstring::size_type separator = lastInnerSeparator(path);
    std::wstring leaf = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (!leaf.empty() && isSeparator(leaf.back()))
        leaf.pop_back();
    return leaf;
}

bool endsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::wstring withoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && isSeparator(path.back()) && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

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

bool isAbsolutePath(const std::wstring& path)
{
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return true;
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

std::wstring fullPathName(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed + 1, buffer.data(), nullptr);
    if (length == 0 || length > needed)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

bool hasOnlyPlainPathNames(const std::wstring& path)
{
    const std::size_t prefix = hasLongPathPrefix(path) ? 4 : 0;
    std::size_t start = prefix;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start && !isPlainPathName(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

bool isPlainPathName(const std::wstring& name)
{
    return !name.empty() && name.back() != L'.' && name.back() != L' ';
}

bool isPlainNamePart(const std::wstring& text)
{
    return text.find_first_of(L"\\/:*?<>\"|") == std::wstring::npos;
}
