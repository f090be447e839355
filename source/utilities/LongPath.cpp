/*
 * Builds a path's extended-length form: made absolute through fullPathName, then given the "\\?\"
 * prefix, or the "\\?\UNC\" prefix for shares.
 */
#include "utilities/LongPath.h"

#include "base/PathText.h"
#include "utilities/PathUtils.h"

std::wstring toLongPathForm(const std::wstring& path)
{
    if (hasLongPathPrefix(path) || path.compare(0, 4, L"\\\\.\\") == 0)
        return path;
    const std::wstring full = fullPathName(path);
    if (full.empty())
        return path;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
