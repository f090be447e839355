/*
 * Compares path text with CompareStringOrdinal set to ignore case, never touching the disk.
 * Equality, prefix and suffix tests check lengths first, then compare equal-length spans through
 * sameSpan. The containment tests build on the prefix test and then look for a separator at the
 * boundary.
 */
#include "base/PathText.h"

#include <windows.h>

namespace {

bool sameSpan(const wchar_t* a, const wchar_t* b, std::size_t length)
{
    // A zero length counts as equal without calling the API.
    return length == 0 || ::CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) ==
                              CSTR_EQUAL;
}

}  // namespace

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool samePathText(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && sameSpan(a.c_str(), b.c_str(), a.size());
}

bool pathTextLess(const std::wstring& a, const std::wstring& b)
{
    // Compares the whole strings, so when one is a prefix of the other the shorter sorts first.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

bool startsWithPathText(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && sameSpan(text.c_str(), prefix.c_str(), prefix.size());
}

bool endsWithPathText(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() &&
           sameSpan(text.c_str() + (text.size() - suffix.size()), suffix.c_str(), suffix.size());
}

bool hasLongPathPrefix(const std::wstring& path)
{
    // A path shorter than four characters compares unequal to both prefixes, so it gives false.
    return path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\??\\") == 0;
}

std::wstring withoutLongPathPrefix(const std::wstring& path)
{
    if (!hasLongPathPrefix(path))
        return path;
    // The UNC marker is matched ignoring case; "\\?\UNC\srv\x" keeps "srv\x" after its first eight
    // characters and gets "\\" in front.
    if (path.size() >= 8 && startsWithPathText(path.substr(4, 4), L"UNC\\"))
        return L"\\\\" + path.substr(8);
    return path.substr(4);
}

std::wstring foldedPathText(std::wstring text)
{
    if (!text.empty())
        ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool isAtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty() || !startsWithPathText(path, folder))
        return false;
    // After the prefix a separator must follow unless the folder already ends with one: "C:\ab"
    // starts with "C:\a" but has 'b' there.
    return path.size() == folder.size() || isSeparator(folder.back()) || isSeparator(path[folder.size()]);
}

bool isBelow(const std::wstring& path, const std::wstring& folder)
{
    if (!isAtOrBelow(path, folder))
        return false;
    // Below means a name follows: more than the folder and its own separators.
    std::size_t end = path.size();
    while (end > folder.size() && isSeparator(path[end - 1]))
        --end;
    // Example with folder "C:\a": "C:\a\\" trims back to length 4 and is not below, while "C:\a\b"
    // keeps length 6 and is.
    return end > folder.size() && !(end == folder.size() + 1 && isSeparator(path[folder.size()]));
}
