#include "utilities/FileDeletion.h"
#include <windows.h>
bool deleteFileRobust(const std::wstring& path)
{
    if (path.empty()) return false;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(path.c_str()) != 0;
}
