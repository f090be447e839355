#include "utilities/DirectoryTree.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"
#include "utilities/FileDeletion.h"
#include "utilities/LongPath.h"

#include <cwctype>
#include <set>
#include <utility>

namespace {

struct TreeEntry {
    std::wstring name;  // relative path once listed
    DWORD attributes;
};

struct TreeListing {
    std::vector<TreeEntry> folders;  // pre-order
    std::vector<TreeEntry> files;
};

// The path without its trailing backslash, except where that backslash is the root of a drive.
std::wstring withoutTrailingBackslash(const std::wstring& folder)
{
    if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':')
        return folder.substr(0, folder.size() - 1);
    return folder;
}

bool isLink(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Basic information and large fetches: the listing needs names and attributes only.
UniqueFindHandle findFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data)
{
    const FileSystemPath apiPattern(pattern);
    return UniqueFindHandle(::FindFirstFileExW(apiPattern.get(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                               nullptr, FIND_FIRST_EX_LARGE_FETCH));
}

// The entries of one folder (its path ends with a backslash) in the order the file system gives them.
std::vector<TreeEntry> readFolder(const std::wstring& folder)
{
    std::vector<TreeEntry> entries;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find = findFirst(folder + L"*.*", data);
    if (!find)
        return entries;
    do {
        if (!isDotEntry(data.cFileName))
            entries.push_back({data.cFileName, data.dwFileAttributes});
    } while (::FindNextFileW(find.get(), &data));
    return entries;
}

// Depth first with a stack of its own, so that no nesting depth can exhaust the thread's stack. A
// folder's listing is read whole before going down, so no search stays open meanwhile.
void listEntries(const std::wstring& root, TreeListing& listing)
{
    struct Level {
        std::wstring folder;
        std::wstring prefix;
        std::vector<TreeEntry> entries;
        std::size_t next;
    };
    std::vector<Level> stack;
    stack.push_back({root, std::wstring(), readFolder(root), 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        TreeEntry& entry = level.entries[level.next++];
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            listing.files.push_back({level.prefix + entry.name, entry.attributes});
            continue;
        }
        std::wstring relative = level.prefix + entry.name + L'\\';
        listing.folders.push_back({relative, entry.attributes});
        if (isLink(entry.attributes))
            continue;  // listed, so that the link itself is removed, but never entered
        std::wstring folder = level.folder + entry.name + L'\\';
        std::vector<TreeEntry> entries = readFolder(folder);
        stack.push_back({std::move(folder), std::move(relative), std::move(entries), 0});  // `level` is stale now
    }
}

bool isEmptyFolder(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    UniqueFindHandle find = findFirst(path.back() == L'\\' ? path + L'*' : path + L"\\*", data);
    if (!find)
        return false;
    do {
        if (!isDotEntry(data.cFileName))
            return false;
    } while (::FindNextFileW(find.get(), &data));
    return true;
}

// Windows refuses to remove a read-only folder (5), and installers and archive tools leave folders
// read-only: without this the folder, and every folder above it up to the install folder, would stay.
// Only a plain folder the removal refused with that error is touched; its other attributes are kept.
bool removeReadOnlyFolder(const wchar_t* folder)
{
    if (::GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = ::GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!::SetFileAttributesW(folder, attributes & ~FILE_ATTRIBUTE_READONLY) || !::RemoveDirectoryW(folder)) {
        const DWORD error = ::GetLastError();
        ::SetFileAttributesW(folder, attributes);  // left as it was found
        ::SetLastError(error);
        return false;
    }
    return true;
}

// The removal itself comes first, so an empty folder costs one call; a folder the call refuses is then
// told apart: gone, not empty (silent), or empty but not removable (logged).
bool removeFolder(const std::wstring& path)
{
    // Handed to the API without the trailing backslash, which the extended-length form keeps verbatim.
    const std::wstring folder = withoutTrailingBackslash(path);
    const FileSystemPath apiPath(folder);
    if (::RemoveDirectoryW(apiPath.get()) || removeReadOnlyFolder(apiPath.get())) {
        LOG_EVENT("removeDirectory") << L"Removing directory " << path;
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    if (error == ERROR_DIR_NOT_EMPTY || !isEmptyFolder(path))
        return false;
    LOG_EVENT("removeDirectory") << L"Removing directory " << path;
    LOG_ERROR("removeDirectory") << L"Failed to remove " << path << L" (" << error << L")";
    return false;
}

std::wstring lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool endsWithSuffix(const std::wstring& path, const std::wstring& suffix)
{
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Adds every folder above a relative path, the root ("") included: "a\b\c.txt" and "a\b\c\" give
// "a\b\", "a\" and "".
void addFoldersAbove(const std::wstring& relative, std::set<std::wstring>& folders)
{
    std::size_t end = relative.size();
    if (end > 0 && relative[end - 1] == L'\\')
        --end;  // a folder's own backslash
    folders.insert(std::wstring());
    for (std::size_t i = 0; i < end; ++i)
        if (relative[i] == L'\\')
            folders.insert(relative.substr(0, i + 1));
}

// The removal of one tree: the root (ending with a backslash), its keep lists, lowered once, and what
// became of the items below each folder.
class TreeRemoval {
public:
    TreeRemoval(const std::wstring& root, std::vector<std::wstring> keepSuffixes,
                const std::vector<std::wstring>& keepFolders)
        : root_(root), keepSuffixes_(std::move(keepSuffixes))
    {
        for (const std::wstring& name : keepFolders)
            keepFolderNeedles_.push_back(L"\\" + lowered(name) + L"\\");
    }

    void run()
    {
        listEntries(root_, listing_);
        for (const TreeEntry& file : listing_.files)
            removeFile(file);
        for (auto folder = listing_.folders.rbegin(); folder != listing_.folders.rend(); ++folder)
            removeSubFolder(*folder);
        removeFolder(root_);
        scheduleFoldersAtRestart();
    }

private:
    bool isInKeptFolder(const std::wstring& fullPath) const
    {
        if (keepFolderNeedles_.empty())
            return false;
        const std::wstring path = lowered(fullPath);
        for (const std::wstring& needle : keepFolderNeedles_)
            if (path.find(needle) != std::wstring::npos)
                return true;
        return false;
    }

    bool hasKeptSuffix(const std::wstring& fullPath) const
    {
        for (const std::wstring& suffix : keepSuffixes_)
            if (endsWithSuffix(fullPath, suffix))
                return true;
        return false;
    }

    void removeFile(const TreeEntry& file)
    {
        const std::wstring fullPath = root_ + file.name;
        if (isInKeptFolder(fullPath) || hasKeptSuffix(fullPath)) {
            addFoldersAbove(file.name, staying_);
            return;
        }
        FileDeletionResult result = FileDeletionResult::Kept;
        if (isLink(file.attributes))
            result = removeLink(fullPath) ? FileDeletionResult::Deleted : FileDeletionResult::Kept;
        else
            result = deleteFileWithResult(fullPath);
        if (result == FileDeletionResult::ScheduledForRestart)
            addFoldersAbove(file.name, goingAtRestart_);
        else if (result == FileDeletionResult::Kept)
            addFoldersAbove(file.name, staying_);
    }

    void removeSubFolder(const TreeEntry& folder)
    {
        const std::wstring fullPath = root_ + folder.name;
        bool removed = false;
        if (!isInKeptFolder(fullPath))
            removed = isLink(folder.attributes) ? removeLink(fullPath.substr(0, fullPath.size() - 1))
                                                : removeFolder(fullPath);
        // A folder that stays without anything in it going at restart stays for good.
        if (!removed && !goingAtRestart_.count(folder.name))
            addFoldersAbove(folder.name, staying_);
    }

    // Deepest first, the root last, each after the files below it, so the restart empties every folder
    // before it removes it. Folders that hold anything that stays for good are left out.
    void scheduleFoldersAtRestart()
    {
        if (goingAtRestart_.empty())
            return;
        for (auto folder = listing_.folders.rbegin(); folder != listing_.folders.rend(); ++folder)
            scheduleFolder(folder->name);
        scheduleFolder(std::wstring());
    }

    void scheduleFolder(const std::wstring& relative)
    {
        if (!goingAtRestart_.count(relative) || staying_.count(relative))
            return;
        const std::wstring fullPath = root_ + relative;
        const std::wstring withoutBackslash = fullPath.substr(0, fullPath.size() - 1);
        const FileSystemPath apiPath(withoutBackslash);
        if (::GetFileAttributesW(apiPath.get()) != INVALID_FILE_ATTRIBUTES)
            scheduleDeletionAtRestart(withoutBackslash);
    }

    const std::wstring root_;
    const std::vector<std::wstring> keepSuffixes_;
    std::vector<std::wstring> keepFolderNeedles_;
    TreeListing listing_;
    std::set<std::wstring> goingAtRestart_;  // folders above a file scheduled for deletion at restart
    std::set<std::wstring> staying_;         // folders above an item that stays for good
};

}  // namespace

bool listTree(const std::wstring& folder, const std::wstring& relativePrefix, std::vector<std::wstring>& folders,
              std::vector<std::wstring>& files)
{
    const std::wstring self = withoutTrailingBackslash(folder);
    const FileSystemPath apiPath(self);
    const DWORD attributes = ::GetFileAttributesW(apiPath.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (isLink(attributes))
        return true;
    TreeListing listing;
    listEntries(folder.empty() || folder.back() != L'\\' ? folder + L'\\' : folder, listing);
    for (const TreeEntry& entry : listing.folders)
        folders.push_back(relativePrefix + entry.name);
    for (const TreeEntry& entry : listing.files)
        files.push_back(relativePrefix + entry.name);
    return true;
}

bool deleteTree(std::wstring root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders)
{
    if (root.empty())
        return false;
    if (root.back() != L'\\')
        root += L'\\';
    // The root is looked at as itself, not through a trailing backslash that could resolve a link.
    const std::wstring self = withoutTrailingBackslash(root);
    const FileSystemPath apiPath(self);
    const DWORD attributes = ::GetFileAttributesW(apiPath.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (isLink(attributes)) {
        removeLink(self);
        return true;
    }
    TreeRemoval(root, std::move(keepSuffixes), keepFolders).run();
    return true;
}

bool removeDirectory(const std::wstring& path)
{
    const std::wstring self = withoutTrailingBackslash(path);
    const FileSystemPath apiPath(self);
    const DWORD attributes = ::GetFileAttributesW(apiPath.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (isLink(attributes))
        return removeLink(self);
    return removeFolder(path);
}

bool pathHasFolder(const std::wstring& path, const std::wstring& folderName)
{
    return lowered(path).find(L"\\" + lowered(folderName) + L"\\") != std::wstring::npos;
}
