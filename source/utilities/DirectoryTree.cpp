#include "utilities/DirectoryTree.h"
#include "utilities/DirectoryListing.h"
#include "utilities/FileDeletion.h"
#include <shlwapi.h>
#include <cwctype>
namespace {
bool hasFolder(std::wstring path, std::wstring name)
{
    for (auto& c : path) c = towlower(c);
    for (auto& c : name) c = towlower(c);
    return path.find(L"\\" + name + L"\\") != std::wstring::npos;
}
void walk(const std::wstring& folder, const std::vector<std::wstring>& suffixes, const std::vector<std::wstring>& folders)
{
    for (DirectoryListing l(folder, L"*.*"); l.valid();) {
        l.advance();
        const std::wstring p = l.currentPath();
        bool keep = false;
        for (auto& f : folders) keep = keep || hasFolder(p + (l.currentIsFolder() ? L"\\" : L""), f);
        if (l.currentAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (l.currentIsFolder()) { walk(p, suffixes, folders); if (!keep) removeDirectory(p); continue; }
        for (auto& s : suffixes) keep = keep || (p.size() >= s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0);
        if (!keep) deleteFileRobust(p);
    }
}
}
bool deleteTree(std::wstring root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders)
{
    if (root.empty()) return false;
    if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    walk(root, keepSuffixes, keepFolders);
    removeDirectory(root);
    return true;
}
bool removeDirectory(const std::wstring& path)
{
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (!::PathIsDirectoryEmptyW(path.c_str())) return false;
    return ::RemoveDirectoryW(path.c_str()) != 0;
}
