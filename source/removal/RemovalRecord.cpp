/*
 * Keeps the removal record and the install folder's place (final path, volume serial, file id) as
 * values of the client's HKLM key: it writes them, reads them back, compares the folder found now
 * with the stored place, and erases them. Writing puts the place before the record, and erasing
 * removes the record before the place, so the place is always present while the record is.
 * currentFolderPlace and compareWithRecordedFolder both open the folder as a tree root through
 * TreeWalk and read its identity with queryPlace, and samePlace decides whether two identities
 * match.
 */
#include "removal/RemovalRecord.h"

#include "logger/LogService_win.h"
#include "removal/TreeWalk.h"
#include "utilities/RegistryKey.h"

namespace {

LONG setValue(HKEY key, const wchar_t* name, DWORD type, const void* data, std::size_t size)
{
    // The size is in bytes and is narrowed to DWORD for the API.
    return ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LONG setText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // A REG_SZ size counts the terminating null in bytes, so L"ab" gives (2 + 1) * 2 = 6.
    return setValue(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// The place means nothing without the record; it goes after the record, so no record is ever left
// without it.
void deletePlace(HKEY key)
{
    // Each result is ignored, so a value that is already missing does not stop the others from
    // being deleted.
    for (const wchar_t* name : kRemovalFolderValues)
        ::RegDeleteValueW(key, name);
}

}  // namespace

void writeRemovalRecord(const std::wstring& clientPath, const std::optional<PlaceIdentity>& place)
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    if (key.open(KEY_SET_VALUE)) {
        // The folder's place first: a record is trusted only beside a place that was written whole.
        if (place) {
            const DWORD volume = place->volumeSerial;
            const ULONGLONG id = place->fileId;
            setText(key.handle(), kRemovalFolderPathValue, place->finalPath);
            setValue(key.handle(), kRemovalFolderVolumeValue, REG_DWORD, &volume, sizeof volume);
            setValue(key.handle(), kRemovalFolderIdValue, REG_QWORD, &id, sizeof id);
        }
        // Only the record's own write sets the status checked below, because the results of the
        // place writes are not stored.
        key.setLastError(setText(key.handle(), kRemovalRecordValue, clientPath));
    }
    if (key.lastError() != ERROR_SUCCESS)
        LOG_WARNING("writeRemovalRecord") << L"Unable to record the removal in " << key.displayName()
                                          << L" LastError: " << static_cast<long>(key.lastError());
}

bool recordsRemovalOf(const std::wstring& clientPath)
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    std::wstring record;
    // An empty clientPath never matches. The comparison is exact and case-sensitive.
    return !clientPath.empty() && key.open(KEY_QUERY_VALUE) && key.readStringValue(kRemovalRecordValue, record) &&
           record == clientPath;
}

bool readRecordedRemovalFolder(PlaceIdentity& place)
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    // finalPath is stored in the caller's struct even when a later read fails and the function
    // returns false.
    if (!key.open(KEY_QUERY_VALUE) || !key.readStringValue(kRemovalFolderPathValue, place.finalPath) ||
        place.finalPath.empty())
        return false;
    DWORD volume = 0;
    DWORD size = sizeof volume;
    ULONGLONG id = 0;
    DWORD idSize = sizeof id;
    // The RRF_RT_ type flags refuse a value of another registry type, so a wrong type counts as a
    // missing part.
    if (::RegGetValueW(key.handle(), nullptr, kRemovalFolderVolumeValue, RRF_RT_REG_DWORD, nullptr, &volume, &size) !=
            ERROR_SUCCESS ||
        ::RegGetValueW(key.handle(), nullptr, kRemovalFolderIdValue, RRF_RT_REG_QWORD, nullptr, &id, &idSize) !=
            ERROR_SUCCESS)
        return false;
    place.volumeSerial = volume;
    place.fileId = id;
    return true;
}

std::optional<PlaceIdentity> currentFolderPlace(const std::wstring& folder)
{
    TreeWalk walk(folder, false);
    PlaceIdentity place;
    // After openRoot reports a folder, front() is the root's own entry. Any other result, or a
    // failed queryPlace, gives nothing.
    if (walk.openRoot() == TreeWalk::Root::Folder && queryPlace(walk.folders().front().handle.get(), place))
        return place;
    return std::nullopt;
}

RecordedFolder compareWithRecordedFolder(const std::wstring& installFolder,
                                         const std::optional<PlaceIdentity>& recorded)
{
    if (!recorded)
        return RecordedFolder::Unrecorded;
    TreeWalk walk(installFolder, false);
    switch (walk.openRoot()) {
    case TreeWalk::Root::Missing:
        return RecordedFolder::Gone;
    case TreeWalk::Root::Folder: {
        PlaceIdentity place;
        return queryPlace(walk.folders().front().handle.get(), place) && samePlace(place, *recorded)
                   ? RecordedFolder::Same
                   : RecordedFolder::Elsewhere;
    }
    // Any other result of openRoot counts as Elsewhere.
    default:
        return RecordedFolder::Elsewhere;
    }
}

bool mayFinishInterruptedRemoval(const std::wstring& installFolder, RecordedFolder where)
{
    // Same, Gone and Unrecorded all let the run go on, so only Elsewhere stops it.
    if (where != RecordedFolder::Elsewhere)
        return true;
    LOG_ERROR("mayFinishInterruptedRemoval")
        << L"Not finishing the interrupted removal: the install folder is no longer the one it began on: "
        << installFolder;
    return false;
}

bool eraseRemovalRecord()
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    if (!key.open(KEY_SET_VALUE))
        return false;
    key.setLastError(::RegDeleteValueW(key.handle(), kRemovalRecordValue));
    // The place goes whatever the record's deletion returned, while the status still comes from
    // the record. A missing record (ERROR_FILE_NOT_FOUND) returns false without logging.
    deletePlace(key.handle());
    if (key.lastError() == ERROR_SUCCESS)
        return true;
    if (key.lastError() != ERROR_FILE_NOT_FOUND)
        LOG_ERROR("eraseRemovalRecord") << L"Unable to delete value from key: " << key.displayName()
                                        << L" name: " << kRemovalRecordValue << L" LastError: "
                                        << static_cast<long>(key.lastError());
    return false;
}

bool eraseRemovalRecordWithoutClient()
{
    RegistryKey key(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    std::wstring value;
    // Returns false when the key cannot be opened, when "ClientPath" can still be read (the client
    // is present), or when there is no record.
    if (!key.open(KEY_ALL_ACCESS) || key.readStringValue(kClientPathValue, value) ||
        !key.readStringValue(kRemovalRecordValue, value))
        return false;
    if (::RegDeleteValueW(key.handle(), kRemovalRecordValue) != ERROR_SUCCESS)
        return false;
    deletePlace(key.handle());
    // Emptiness is checked after the deletions, and the handle is closed before the key itself is
    // deleted. True is returned whatever RegDeleteKeyW reports.
    const bool empty = key.isEmpty();
    key.close();
    if (empty)
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kClientRegistryKey);
    return true;
}
