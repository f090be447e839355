#include "removal/FolderHandles.h"

#include "base/PathText.h"
#include "utilities/LongPath.h"
#include "utilities/PathUtils.h"

#include <winternl.h>

#include <atomic>

namespace {

// Native values the Windows 7 headers of some compilers lack; they are the system's, not ours.
constexpr ULONG kFileOpen = 1;  // open an existing object, never create one
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kSynchronousIoNonAlert = 0x00000020;
constexpr ULONG kNonDirectoryFile = 0x00000040;
constexpr ULONG kOpenForBackupIntent = 0x00004000;
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr int kFileIdBothDirectoryInformation = 37;
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
constexpr DWORD kNameSurrogateBit = 0x20000000;

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, int,
                                                  BOOLEAN, PUNICODE_STRING, BOOLEAN);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(NTSTATUS);

// ntdll is mapped into every process before any code of it runs, from the system folder, so looking
// it up loads nothing.
struct NativeCalls {
    NtCreateFileCall createFile = nullptr;
    NtQueryDirectoryFileCall queryDirectoryFile = nullptr;
    RtlNtStatusToDosErrorCall toDosError = nullptr;

    NativeCalls()
    {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (!ntdll)
            return;
        bind(ntdll, "NtCreateFile", createFile);
        bind(ntdll, "NtQueryDirectoryFile", queryDirectoryFile);
        bind(ntdll, "RtlNtStatusToDosError", toDosError);
    }
    bool bound() const { return createFile && queryDirectoryFile && toDosError; }

    template <typename Function>
    static void bind(HMODULE module, const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

const NativeCalls& native()
{
    static const NativeCalls calls;
    return calls;
}

// Keeps the thread's last error in step with a failed native call, as the Win32 calls do.
bool failWith(NTSTATUS status)
{
    ::SetLastError(native().toDosError(status));
    return false;
}

bool failWithError(DWORD error)
{
    ::SetLastError(error);
    return false;
}

// Some file systems reject the flag that opens a link itself; they have no links to open. Once one
// did, opens go without it, and the identity check after each open still catches a swap.
std::atomic<bool> openReparsePointRejected{false};
// Systems before Windows 10 know no extended disposition; after the first refusal the plain one is used.
std::atomic<bool> extendedDispositionUnknown{false};

struct Access {
    ACCESS_MASK rights;
    ULONG sharing;
};

Access accessFor(OpenPurpose purpose)
{
    switch (purpose) {
    case OpenPurpose::List:
        // No delete sharing: while the walk holds a folder, no one can rename or remove it, so paths
        // through it (the Restart Manager's, deletion at restart) keep naming what was verified.
        return {FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE};
    case OpenPurpose::Browse:
        return {FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    case OpenPurpose::Inspect:
        return {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    case OpenPurpose::Delete:
        return {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    case OpenPurpose::Lock:
        return {GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE, FILE_SHARE_DELETE};
    case OpenPurpose::Guard:
        return {READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE};
    case OpenPurpose::Examine:
        return {READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    case OpenPurpose::Pin:
        // Reading the data is what makes the system hold others to the sharing asked for.
        return {READ_CONTROL | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ};
    }
    return {0, 0};
}

ULONG kindOption(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Folder:
        return kDirectoryFile;
    case EntryKind::File:
        return kNonDirectoryFile;
    case EntryKind::Any:
        break;
    }
    return 0;
}

NTSTATUS openRelative(HANDLE folder, const std::wstring& name, const Access& access, ULONG options, HANDLE& object)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status = {};
    return native().createFile(&object, access.rights, &attributes, &status, nullptr, 0, access.sharing, kFileOpen,
                               options, nullptr, 0);
}

// A name of one component, as a folder lists it: anything else would open something other than the
// entry (a path below it, the folder itself, its parent).
bool isEntryName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/") == std::wstring::npos &&
           name.size() * sizeof(wchar_t) <= 0xFFFF;
}

// Reads one batch of a folder's listing; false at its end (ERROR_NO_MORE_FILES) or on failure.
bool readBatch(HANDLE folder, std::vector<BYTE>& buffer, UNICODE_STRING* filter, bool restart, bool single)
{
    IO_STATUS_BLOCK status = {};
    const NTSTATUS result = native().queryDirectoryFile(folder, nullptr, nullptr, nullptr, &status, buffer.data(),
                                                        static_cast<ULONG>(buffer.size()),
                                                        kFileIdBothDirectoryInformation, single, filter, restart);
    if (result == kStatusNoMoreFiles || result == kStatusNoSuchFile)
        return failWithError(restart && filter ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES);
    if (result < 0)
        return failWith(result);
    return status.Information > 0 || failWithError(ERROR_NO_MORE_FILES);
}

// Calls back for each entry of a batch but "." and "..".
template <typename Callback>
void forEachEntry(const std::vector<BYTE>& buffer, Callback callback)
{
    std::size_t offset = 0;
    for (;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
        FolderEntry entry;
        entry.name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
        entry.identity.id = info->FileId.QuadPart;
        entry.identity.attributes = info->FileAttributes;
        entry.size = static_cast<ULONGLONG>(info->EndOfFile.QuadPart);
        // For a reparse point the listing gives the tag where extended attributes' size would be.
        if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            entry.identity.reparseTag = info->EaSize;
        if (entry.name != L"." && entry.name != L"..")
            callback(std::move(entry));
        if (info->NextEntryOffset == 0)
            return;
        offset += info->NextEntryOffset;
    }
}

}  // namespace

bool isLinkReparsePoint(DWORD attributes, DWORD reparseTag)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return reparseTag == 0 || (reparseTag & kNameSurrogateBit) != 0;
}

bool isStillListedFolder(const FileIdentity& listed, const FileIdentity& opened)
{
    return opened.id == listed.id && (opened.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !isLinkReparsePoint(opened.attributes, opened.reparseTag);
}

bool openFolderByPath(const std::wstring& path, OpenPurpose purpose, UniqueKernelHandle& folder)
{
    const Access access = accessFor(purpose);
    const FileSystemPath apiPath(path);
    folder.reset(::CreateFileW(apiPath.get(), access.rights, access.sharing, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return false;
    FileIdentity identity;
    if (!queryIdentity(folder.get(), false, identity) || !(identity.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.reset();
        return failWithError(ERROR_DIRECTORY);
    }
    return true;
}

bool openEntry(HANDLE folder, const std::wstring& name, EntryKind kind, OpenPurpose purpose, UniqueKernelHandle& entry)
{
    entry.reset();
    if (!native().bound())
        return failWithError(ERROR_PROC_NOT_FOUND);
    if (!isEntryName(name))
        return failWithError(ERROR_INVALID_NAME);
    const ULONG options = kindOption(kind) | kSynchronousIoNonAlert | kOpenForBackupIntent;
    HANDLE object = nullptr;
    NTSTATUS status = kStatusInvalidParameter;
    if (!openReparsePointRejected.load())
        status = openRelative(folder, name, accessFor(purpose), options | kOpenReparsePoint, object);
    if (status == kStatusInvalidParameter) {
        status = openRelative(folder, name, accessFor(purpose), options, object);
        if (status >= 0)
            openReparsePointRejected.store(true);
    }
    if (status < 0)
        return failWith(status);
    entry.reset(object);
    return true;
}

bool queryFileId(HANDLE object, LONGLONG& id)
{
    FileFacts facts;
    if (!readFileFacts(object, facts))
        return false;
    id = facts.id;
    return true;
}

bool queryIdentity(HANDLE object, bool withReparseTag, FileIdentity& identity)
{
    FileFacts facts;
    if (!readFileFacts(object, facts))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    tag.FileAttributes = facts.attributes;
    if (withReparseTag && !::GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    identity.id = facts.id;
    identity.attributes = tag.FileAttributes;
    identity.reparseTag = tag.ReparseTag;
    return true;
}

bool queryPlace(HANDLE object, PlaceIdentity& place)
{
    FileFacts facts;
    if (!readFileFacts(object, facts))
        return false;
    place.finalPath = finalPathOf(object);
    place.volumeSerial = facts.volume;
    place.fileId = static_cast<ULONGLONG>(facts.id);
    return !place.finalPath.empty() || failWithError(ERROR_PATH_NOT_FOUND);
}

bool samePlace(const PlaceIdentity& a, const PlaceIdentity& b)
{
    return a.volumeSerial == b.volumeSerial && a.fileId == b.fileId && !a.finalPath.empty() &&
           samePathText(a.finalPath, b.finalPath);
}

bool readFolderEntries(HANDLE folder, std::vector<FolderEntry>& entries)
{
    if (!native().bound())
        return failWithError(ERROR_PROC_NOT_FOUND);
    std::vector<BYTE> buffer(64 * 1024);
    for (bool restart = true;; restart = false) {
        if (!readBatch(folder, buffer, nullptr, restart, false))
            return ::GetLastError() == ERROR_NO_MORE_FILES;
        forEachEntry(buffer, [&entries](FolderEntry&& entry) { entries.push_back(std::move(entry)); });
    }
}

bool findFolderEntry(HANDLE folder, const std::wstring& name, FolderEntry& entry)
{
    if (!native().bound())
        return failWithError(ERROR_PROC_NOT_FOUND);
    // The name becomes a search pattern: a character the pattern would read as a wildcard cannot be
    // in a real name, so such a name matches nothing.
    if (!isEntryName(name) || name.find_first_of(L"*?<>\"") != std::wstring::npos)
        return failWithError(ERROR_FILE_NOT_FOUND);
    UNICODE_STRING filter;
    filter.Buffer = const_cast<PWSTR>(name.c_str());
    filter.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    filter.MaximumLength = filter.Length;
    std::vector<BYTE> buffer(sizeof(FILE_ID_BOTH_DIR_INFO) + (MAX_PATH + 1) * sizeof(wchar_t));
    if (!readBatch(folder, buffer, &filter, true, true))
        return ::GetLastError() == ERROR_NO_MORE_FILES ? failWithError(ERROR_FILE_NOT_FOUND) : false;
    // The file system matched the name without regard to case, or as the entry's short name.
    bool found = false;
    forEachEntry(buffer, [&](FolderEntry&& listed) {
        if (!found) {
            entry = std::move(listed);
            found = true;
        }
    });
    return found || failWithError(ERROR_FILE_NOT_FOUND);
}

bool setDeleteDisposition(HANDLE object)
{
    if (!extendedDispositionUnknown.load()) {
        // POSIX semantics take the name away at once, even while another process keeps the file open
        // with delete sharing, so the folder above empties; the read-only mark is no obstacle.
        DWORD flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
        if (::SetFileInformationByHandle(object, kFileDispositionInfoEx, &flags, sizeof flags))
            return true;
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_PARAMETER)
            extendedDispositionUnknown.store(true);
        else if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)
            return false;
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(object, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool setAttributes(HANDLE object, DWORD attributes)
{
    FILE_BASIC_INFO basic = {};  // zero times leave the times unchanged
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(object, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool pathNamesObject(const std::wstring& path, LONGLONG id)
{
    const FileSystemPath apiPath(path);
    UniqueKernelHandle object(::CreateFileW(apiPath.get(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    LONGLONG found = 0;
    return object && queryFileId(object.get(), found) && found == id;
}

bool splitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name)
{
    if (!namesOneFolder(path))
        return false;
    folder = parentPath(path);
    name = leafName(path);
    // A drive's root keeps its backslash: "C:" alone is the current folder of drive C, "\\?\C:" the volume.
    if (!folder.empty() && folder.back() == L':')
        folder += L'\\';
    return !name.empty() && isEntryName(name);
}
