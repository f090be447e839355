#include "removal/AdminOnlyPath.h"

#include "base/PathText.h"
#include "removal/FolderHandles.h"
#include "utilities/PathUtils.h"
#include "utilities/RegistryKey.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <utility>

namespace {

// TrustedInstaller's service SID, the owner of the system's own folders, and OWNER RIGHTS.
constexpr const wchar_t* kTrustedInstallerSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const wchar_t* kOwnerRightsSid = L"S-1-3-4";

std::vector<BYTE> sidBytes(PSID sid)
{
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

std::vector<BYTE> sidFromText(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid))
        return std::vector<BYTE>();
    std::vector<BYTE> bytes = sidBytes(sid);
    ::LocalFree(sid);
    return bytes;
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return std::vector<BYTE>();
    sid.resize(size);
    return sid;
}

// The account this process runs as; empty when its token cannot be read.
std::vector<BYTE> ownAccountSid()
{
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return std::vector<BYTE>();
    std::vector<BYTE> buffer(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return std::vector<BYTE>();
    return sidBytes(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// The SIDs only administrators control, and the SIDs whose entries apply to no one on the object itself.
// A SID that could not be made is simply missing, which makes the judge stricter, never looser.
class Trust {
public:
    Trust()
    {
        add(trusted_, wellKnownSid(WinLocalSystemSid));
        add(trusted_, wellKnownSid(WinBuiltinAdministratorsSid));
        add(trusted_, sidFromText(kTrustedInstallerSid));
        add(trusted_, ownAccountSid());
        // CREATOR OWNER's and CREATOR GROUP's entries are templates for what is made inside; OWNER RIGHTS
        // speaks for the owner, who must be trusted anyway.
        add(notApplying_, wellKnownSid(WinCreatorOwnerSid));
        add(notApplying_, wellKnownSid(WinCreatorGroupSid));
        add(ownerRights_, sidFromText(kOwnerRightsSid));
    }
    bool trusted(PSID sid) const { return contains(trusted_, sid); }
    // Whether an entry for this SID gives an untrusted SID anything on the object.
    bool reachesUntrusted(PSID sid) const
    {
        return !trusted(sid) && !contains(notApplying_, sid) && !contains(ownerRights_, sid);
    }

private:
    static void add(std::vector<std::vector<BYTE>>& list, std::vector<BYTE> sid)
    {
        if (!sid.empty())
            list.push_back(std::move(sid));
    }
    static bool contains(const std::vector<std::vector<BYTE>>& list, PSID sid)
    {
        for (const std::vector<BYTE>& known : list)
            if (::EqualSid(sid, const_cast<BYTE*>(known.data())))
                return true;
        return false;
    }

    std::vector<std::vector<BYTE>> trusted_;
    std::vector<std::vector<BYTE>> notApplying_;
    std::vector<std::vector<BYTE>> ownerRights_;
};

const Trust& trust()
{
    static const Trust instance;
    return instance;
}

// Whether one entry gives an untrusted SID one of the rights on the object itself. Allowing entries of
// a layout not read here (object and compound entries, which files do not use) count as granting.
bool entryGrantsUntrusted(const ACE_HEADER* header, ACCESS_MASK rights)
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
        return (mask & rights) != 0 && trust().reachesUntrusted(const_cast<DWORD*>(&entry->SidStart));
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

// Whether the open root lies on a local fixed disk, asked of the volume's device through the handle, so
// that a drive letter re-mapped after it was named changes nothing. A share's descriptor names the
// same well-known SIDs as a local disk's but says nothing of who can change the files behind it, and a
// removable disk can be written wherever it is plugged in.
bool isOnLocalFixedDisk(HANDLE root)
{
    struct DeviceInformation {
        DEVICE_TYPE type;
        ULONG characteristics;
    };
    using QueryVolumeCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    constexpr ULONG kFileFsDeviceInformation = 4;
    constexpr ULONG kRemovableMedia = 0x1;  // FILE_REMOVABLE_MEDIA
    constexpr ULONG kRemoteDevice = 0x10;   // FILE_REMOTE_DEVICE
    // ntdll is mapped into every process from the system folder before any of its code runs.
    const auto query = reinterpret_cast<QueryVolumeCall>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
    DeviceInformation device = {};
    IO_STATUS_BLOCK status = {};
    if (!query || query(root, &status, &device, sizeof device, kFileFsDeviceInformation) < 0)
        return false;
    return (device.type == FILE_DEVICE_DISK || device.type == FILE_DEVICE_DISK_FILE_SYSTEM) &&
           !(device.characteristics & (kRemovableMedia | kRemoteDevice));
}

// "C:\a\b" or "\\?\C:\a\b" split into its volume's root ("C:\") and the names below it; false for any
// other form (relative, UNC, device paths) and for an empty name.
bool splitAtRoot(const std::wstring& path, std::wstring& root, std::vector<std::wstring>& names)
{
    std::size_t start = hasLongPathPrefix(path) ? 4 : 0;
    if (path.size() < start + 3 || !isDriveLetter(path[start]) || path[start + 1] != L':' || !isSeparator(path[start + 2]))
        return false;
    root = path.substr(start, 2) + L"\\";
    std::size_t begin = start + 3;
    for (std::size_t i = begin; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i]))
            continue;
        if (i == begin)
            return false;
        names.push_back(path.substr(begin, i - begin));
        begin = i + 1;
    }
    return !names.empty();
}

// Opens a name of a held folder as the folder's listing shows it: no link, by the handle or by the
// listing (a file system may show a link only one way), and the same object both ways.
bool openListedName(HANDLE folder, const std::wstring& name, bool isFolder, OpenPurpose filePurpose,
                    UniqueKernelHandle& object)
{
    FolderEntry listed;
    FileIdentity opened;
    return isPlainPathName(name) &&
           openEntry(folder, name, isFolder ? EntryKind::Folder : EntryKind::File,
                     isFolder ? OpenPurpose::Guard : filePurpose, object) &&
           queryIdentity(object.get(), true, opened) && !isLinkReparsePoint(opened.attributes, opened.reparseTag) &&
           findFolderEntry(folder, name, listed) &&
           !isLinkReparsePoint(listed.identity.attributes, listed.identity.reparseTag) &&
           listed.identity.id == opened.id;
}

void addValue(RegistryKey& key, const wchar_t* name, std::vector<std::wstring>& folders)
{
    std::wstring value;
    if (!key.readStringValue(name, value))
        return;
    while (!value.empty() && isSeparator(value.back()))
        value.pop_back();
    if (value.size() < 3)
        return;  // a drive's root is no Program Files folder
    for (const std::wstring& known : folders)
        if (samePathText(known, value))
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

ACCESS_MASK rightsJudgedAt(std::size_t level, std::size_t count, AdminOnlyObject kind)
{
    ACCESS_MASK rights = 0;
    if (level > 0)
        rights |= kNameRights;
    if (level < count || kind == AdminOnlyObject::Folder)
        rights |= kFolderOnTheWayRights;
    if (kind == AdminOnlyObject::Program && level + 1 == count)
        rights |= kProgramFolderRights;
    if (kind == AdminOnlyObject::Program && level == count)
        rights |= kProgramFileRights;
    return rights;
}

bool descriptorLetsOnlyTrustedHold(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!descriptor || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner ||
        !trust().trusted(owner))
        return false;
    BOOL present = FALSE;
    PACL list = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || !list)
        return false;  // no list: everyone may do everything
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry) || entryGrantsUntrusted(static_cast<const ACE_HEADER*>(entry), rights))
            return false;
    }
    return true;
}

bool onlyTrustedMayHold(HANDLE object, ACCESS_MASK rights)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const UniqueLocalMemory owned(descriptor);
    return descriptorLetsOnlyTrustedHold(descriptor, rights);
}

bool AdminOnlyPath::holdAdminOnly(const std::wstring& path, AdminOnlyObject kind)
{
    held_.clear();
    complete_ = false;
    std::wstring root;
    std::vector<std::wstring> names;
    if (!splitAtRoot(path, root, names))
        return false;
    // Descriptors are read only on local fixed disks: the letter's type first, then the volume opened.
    if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
        return false;
    UniqueKernelHandle object;
    if (!openFolderByPath(root, OpenPurpose::Guard, object) || !isOnLocalFixedDisk(object.get()) ||
        !keepsAccessLists(object.get()))
        return false;
    const std::size_t count = names.size();
    for (std::size_t level = 0;; ++level) {
        if (!onlyTrustedMayHold(object.get(), rightsJudgedAt(level, count, kind)))
            return false;
        held_.push_back(std::move(object));
        if (level == count)
            break;
        const bool isFolder = level + 1 < count || kind == AdminOnlyObject::Folder;
        const OpenPurpose filePurpose = kind == AdminOnlyObject::Program ? OpenPurpose::Pin : OpenPurpose::Examine;
        if (!openListedName(held_.back().get(), names[level], isFolder, filePurpose, object))
            return false;
    }
    complete_ = true;
    return true;
}

bool AdminOnlyPath::hold(const std::wstring& path, LONGLONG id, bool isFolder)
{
    bool belowProgramFiles = false;
    for (const std::wstring& folder : programFilesFolders())
        belowProgramFiles = belowProgramFiles || isBelow(path, folder);
    LONGLONG found = 0;
    if (!belowProgramFiles) {
        held_.clear();
        complete_ = false;
        return false;
    }
    return holdAdminOnly(path, isFolder ? AdminOnlyObject::Folder : AdminOnlyObject::File) &&
           queryFileId(object(), found) && found == id;
}

HANDLE AdminOnlyPath::object() const
{
    return complete_ && !held_.empty() ? held_.back().get() : nullptr;
}
