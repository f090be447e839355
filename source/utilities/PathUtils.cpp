#include "utilities/PathUtils.h"

namespace {

constexpr const wchar_t* kSeparators = L"\\/";

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The last separator before the path's final character, so that one trailing separator is skipped.
std::wstring::size_type lastInnerSeparator(const std::wstring& path)
{
    if (path.size() < 2)
        return std::wstring::npos;
    return path.find_last_of(kSeparators, path.size() - 2);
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
