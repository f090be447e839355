#include "removal/AdminOnlyPath.h"

#include "removal/FolderHandles.h"
#include "utilities/RegistryKey.h"

#include <aclapi.h>

#include <utility>

namespace {

// The rights on a folder that let their holder change what a name in it, or the folder's own name,
// points to: adding files or folders (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY), deleting children or the
// folder, or taking the folder over (its access list, its owner).
constexpr ACCESS_MASK kChangingRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

// Groups every unelevated user is in, or may be in.
constexpr WELL_KNOWN_SID_TYPE kBroadGroups[] = {
    WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid, WinInteractiveSid, WinBuiltinGuestsSid, WinAnonymousSid,
};

class BroadGroups {
public:
    BroadGroups()
    {
        for (const WELL_KNOWN_SID_TYPE type : kBroadGroups) {
            std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
            DWORD size = SECURITY_MAX_SID_SIZE;
            if (::CreateWellKnownSid(type, nullptr, sid.data(), &size))
                sids_.push_back(std::move(sid));
            else
                complete_ = false;
        }
    }
    // A group that could not be made is unknown: every entry then counts as one of the groups.
    bool contains(PSID sid) const
    {
        if (!complete_)
            return true;
        for (const std::vector<BYTE>& group : sids_)
            if (::EqualSid(sid, const_cast<BYTE*>(group.data())))
                return true;
        return false;
    }

private:
    std::vector<std::vector<BYTE>> sids_;
    bool complete_ = true;
};

const BroadGroups& broadGroups()
{
    static const BroadGroups groups;
    return groups;
}

// Whether one entry of an access list gives a broad group a changing right. Entries only inherited by
// what is made below (CREATOR OWNER's, say) grant nothing on the folder itself; denials are not
// weighed, so a list that denies and allows the same counts as allowing. Allowing entries of a layout
// not known here count as granting.
bool entryGrantsChange(const ACE_HEADER* header)
{
    if (header->AceFlags & INHERIT_ONLY_ACE)
        return false;
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both layouts are a header, a mask and the SID.
        const auto* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        ACCESS_MASK mask = entry->Mask;
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        ::MapGenericMask(&mask, &mapping);
        return (mask & kChangingRights) != 0 && broadGroups().contains(const_cast<DWORD*>(&entry->SidStart));
    }
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        return true;
    default:
        return false;
    }
}

// Whether the file system of the open object keeps access lists at all.
bool keepsAccessLists(HANDLE object)
{
    DWORD flags = 0;
    return ::GetVolumeInformationByHandleW(object, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS);
}

// A name as a Win32 path spells it and as a relative open reads it, the same object both ways: the
// path's parser drops trailing dots and spaces, a relative open keeps them.
bool isPlainPathName(const std::wstring& name)
{
    return !name.empty() && name.back() != L'.' && name.back() != L' ';
}

bool startsWithFolder(const std::wstring& path, const std::wstring& folder)
{
    return path.size() > folder.size() + 1 && (path[folder.size()] == L'\\' || path[folder.size()] == L'/') &&
           ::CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                  static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The names below the folder, split at either separator; false when one is empty.
bool namesBelow(const std::wstring& path, std::size_t start, std::vector<std::wstring>& names)
{
    std::size_t begin = start;
    for (std::size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/')
            continue;
        if (i == begin)
            return false;
        names.push_back(path.substr(begin, i - begin));
        begin = i + 1;
    }
    return !names.empty();
}

void addValue(RegistryKey& key, const wchar_t* name, std::vector<std::wstring>& folders)
{
    std::wstring value;
    if (!key.readStringValue(name, value))
        return;
    while (!value.empty() && (value.back() == L'\\' || value.back() == L'/'))
        value.pop_back();
    if (value.size() < 3)
        return;  // a drive's root is no Program Files folder
    for (const std::wstring& known : folders)
        if (::CompareStringOrdinal(known.c_str(), -1, value.c_str(), -1, TRUE) == CSTR_EQUAL)
            return;
    folders.push_back(value);
}

std::vector<std::wstring> readProgramFilesFolders()
{
    std::vector<std::wstring> folders;
    const wchar_t* const kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        RegistryKey key(HKEY_LOCAL_MACHINE, kKey);
        if (!key.open(KEY_QUERY_VALUE | view))
            continue;
        for (const wchar_t* name : {L"ProgramFilesDir", L"ProgramFilesDir (x86)", L"ProgramW6432Dir"})
            addValue(key, name, folders);
    }
    return folders;
}

}  // namespace

const std::vector<std::wstring>& programFilesFolders()
{
    static const std::vector<std::wstring> folders = readProgramFilesFolders();
    return folders;
}

bool grantsBroadGroupsChange(HANDLE object)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return true;
    const UniqueLocalMemory owned(descriptor);
    if (!list)
        return true;  // no list: everyone may do everything
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry) || entryGrantsChange(static_cast<const ACE_HEADER*>(entry)))
            return true;
    }
    return false;
}

bool AdminOnlyPath::hold(const std::wstring& path, LONGLONG id, bool isFolder)
{
    folders_.clear();
    const std::wstring* base = nullptr;
    for (const std::wstring& folder : programFilesFolders())
        if (startsWithFolder(path, folder))
            base = &folder;
    std::vector<std::wstring> names;
    if (!base || !namesBelow(path, base->size() + 1, names))
        return false;

    UniqueKernelHandle folder;
    if (!openFolderByPath(*base, OpenPurpose::Guard, folder) || !keepsAccessLists(folder.get()))
        return false;
    for (std::size_t i = 0;; ++i) {
        const bool last = i + 1 == names.size();
        if (grantsBroadGroupsChange(folder.get()))
            return false;
        folders_.push_back(std::move(folder));
        if (!isPlainPathName(names[i]))
            return false;
        UniqueKernelHandle next;
        const bool isFolderNext = !last || isFolder;
        if (!openEntry(folders_.back().get(), names[i], isFolderNext ? EntryKind::Folder : EntryKind::File,
                       isFolderNext ? OpenPurpose::Guard : OpenPurpose::Inspect, next))
            return false;
        FileIdentity identity;
        if (!queryIdentity(next.get(), true, identity) || isLinkReparsePoint(identity.attributes, identity.reparseTag))
            return false;
        if (last) {
            if (identity.id != id)
                return false;
            if (!isFolder)
                return true;
            if (grantsBroadGroupsChange(next.get()))
                return false;
            folders_.push_back(std::move(next));
            return true;
        }
        folder = std::move(next);
    }
}
