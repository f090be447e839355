// The record of a removal under way, and the place of the install folder beside it: what lets a run that
// was ended halfway (power loss, a forced end) be found and finished by the next, although the client's
// executable, which the lookup goes by, is already gone. This module alone writes, reads, checks and
// erases them; the lookup only reads through it.
//
// The threat: the record sends a later elevated run to remove a whole install folder that no executable
// vouches for any more. Two ways to aim that run elsewhere: values an unelevated user can write (a
// setting, a key under the user's hive), and a folder above the install folder (a games folder the user
// can write) re-pointed by a link between the runs, so that the same path leads into another folder with
// a "Tavrel" of its own. And even in one run, links above the install folder are followed (a games folder
// moved to another drive through a junction), so the path may lead into the Windows folder or another
// account's profile.
//
// The defence: the record lives in the client's key under HKLM (32-bit view), beside "ClientPath", where
// only an elevated program can write, and is trusted only when it names exactly the "ClientPath" that is
// missing. Before the first deletion the run writes where the install folder is, as opened without a link
// at its name (final path, volume serial, file id), then the record: a record is trusted only beside a
// place written whole, and the run's own tree removal of the install folder is pinned to that place. A
// run finishing an interrupted removal goes on only while the install folder it opens is that very place,
// or is gone (its tree removal had ended); a record without a place (writing it failed) is finished in
// everything but the install folder, which stays, and then erased, so no record stays for ever. Where the
// install folder really is goes through the guard of the folders a setting may never name; inside one,
// every step passes it over, and so it does when no place can be taken (a link at the install folder's
// name, a folder that cannot be opened): every step that acts in the install folder runs only pinned to
// its place. The record is erased last, after every other entry, right after "ClientPath", the place
// after it; one left without "ClientPath" (a run ended between the two) can help no later run and is
// erased by the next.
//
// The limits: all of it rests on the access list of HKLM\Software\Tavrel. Where users can write that key
// they can write "ClientPath" itself, and the place only stops a folder that moved after it was recorded;
// the protected-folder guard still applies. A file id is unique on its volume only while the folder
// exists: a folder made anew in the same place between the runs could, rarely, be given the old id.
#pragma once

#include "removal/FolderHandles.h"

#include <optional>
#include <string>

// The client's key under HKLM (32-bit view), its "ClientPath" (the client's executable) and the record:
// the "ClientPath" being removed, written before the first deletion and removed last.
constexpr const wchar_t* kClientRegistryKey = L"Software\\Tavrel";
constexpr const wchar_t* kClientPathValue = L"ClientPath";
constexpr const wchar_t* kRemovalRecordValue = L"RemovalInProgress";
// Beside the record: where the install folder was when the removal began.
constexpr const wchar_t* kRemovalFolderPathValue = L"RemovalFolderPath";
constexpr const wchar_t* kRemovalFolderVolumeValue = L"RemovalFolderVolume";
constexpr const wchar_t* kRemovalFolderIdValue = L"RemovalFolderId";
constexpr const wchar_t* kRemovalFolderValues[] = {kRemovalFolderPathValue, kRemovalFolderVolumeValue,
                                                   kRemovalFolderIdValue};

// Writing, before the first deletion: the place first (when there is one), then the record naming
// clientPath. A failure only loses the help for a later run: it is logged as a Warning.
void writeRemovalRecord(const std::wstring& clientPath, const std::optional<PlaceIdentity>& place);

// Reading. Whether the client's key records a removal of exactly this "ClientPath".
bool recordsRemovalOf(const std::wstring& clientPath);
// The install folder's place as the record keeps it; false when any part is missing.
bool readRecordedRemovalFolder(PlaceIdentity& place);

// Where a folder is now, opened as a tree's root (looked up in its parent's listing, no link at its
// name); nothing when it cannot be opened so.
std::optional<PlaceIdentity> currentFolderPlace(const std::wstring& folder);

// Checking. Where the install folder is now against where the interrupted removal began: a folder that
// cannot be opened plainly (a link now, or one on the way) or whose place differs is elsewhere. When no
// place was recorded (the interrupted run could not pin the folder), nothing vouches for the folder at
// that path: Unrecorded, and the finishing run passes the install folder over.
enum class RecordedFolder { Same, Gone, Elsewhere, Unrecorded };
RecordedFolder compareWithRecordedFolder(const std::wstring& installFolder,
                                         const std::optional<PlaceIdentity>& recorded);

// Whether a run may finish an interrupted removal of installFolder, found where compareWithRecordedFolder
// says: in the same folder, when it is gone, or, without a recorded place, in everything but the install
// folder. Writes the Error when not.
bool mayFinishInterruptedRemoval(const std::wstring& installFolder, RecordedFolder where);

// Erasing. The record, then the place (so no record is ever left without it). True when the record was
// there and is gone; a failure other than its absence is logged as an Error.
bool eraseRemovalRecord();
// A record left in the client's key after "ClientPath" went is erased with its place, and the key too
// when nothing else is in it. True when there was such a record and it is gone. Logs nothing.
bool eraseRemovalRecordWithoutClient();
