// Paths that do not fit the Windows API's MAX_PATH limit. A path of 260 characters or more reaches the
// file system only in its extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\..."); game
// content nests deep enough for that, and a tree must not be left half removed because of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The longest path the API takes in its plain form: MAX_PATH less the terminating zero.
constexpr std::size_t kLongestPlainPath = MAX_PATH - 1;

// Whether the path must be handed to the file system in its extended-length form.
inline bool needsLongPathForm(const std::wstring& path)
{
    return path.size() > kLongestPlainPath;
}

// The extended-length form of a path: made absolute and normalised first (the prefix turns off the
// API's own normalisation), then prefixed. A path that already has a "\\?\" or "\\.\" prefix, and a
// path that cannot be made absolute, comes back unchanged. A trailing backslash is kept.
std::wstring toLongPathForm(const std::wstring& path);

// The text to hand to a file-system call for a path: the path itself while it fits the plain form,
// else its extended-length form. Costs nothing for a short path. Refers to the caller's string, which
// must outlive it.
class FileSystemPath {
public:
    explicit FileSystemPath(const std::wstring& path) : path_(path)
    {
        if (needsLongPathForm(path))
            longForm_ = toLongPathForm(path);
    }
    FileSystemPath(const FileSystemPath&) = delete;
    FileSystemPath& operator=(const FileSystemPath&) = delete;

    const wchar_t* get() const { return longForm_.empty() ? path_.c_str() : longForm_.c_str(); }

private:
    const std::wstring& path_;
    std::wstring longForm_;
};
