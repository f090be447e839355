// Deleting one file that fights back: read-only, hidden and system files, files that other processes
// hold open, and links.
//
// The threat: the file lies in a folder a user can write, and each step that goes beyond a plain
// delete does more to whatever the name reaches: clearing attributes, ending the processes that hold
// it, leaving it to the restart. A file swapped for a link or another file between two steps, or a hard
// link a user made to a file of theirs or of the system's, would lend those steps to someone else's
// file; ending every holder would end the program itself, the launcher waiting for it, or Windows.
// The defence: every step acts through a handle opened relative to its folder's handle, never through
// a link at its name. The plain delete (open the name as a non-folder with delete access, set the
// disposition, close) acts on the name alone and asks no identity: whatever a user put at the name
// loses only that name there (a hard link's other names keep the file, its content and attributes; a
// link goes itself; a folder fails the open). Every step beyond it acts on the file, so it first checks
// that the file is the one the folder listed (FileTarget.h): a file changed meanwhile is left alone with
// a Warning. The escalation goes step by step, only when the plain delete fails, so a plain file costs
// one open and one disposition: clear the attributes, take an
// exclusive handle with up to 20 attempts 250 ms apart, and end the processes the Restart Manager names
// as holders (never a critical process or a service process, and ProcessEnding.h refuses the program
// itself and the waiting launcher). A file with more than one name only loses the listed one: its
// attributes, its holders and the restart are never touched for it. The Restart Manager's query takes a
// path, so it is asked only when every folder from where the removal began down to the file is held
// without delete sharing, and only for a sharing violation.
// The limits: a file still held after all that stays. It is left to the next restart only where no
// unelevated user can change its path until then (RestartScheduling.h), and otherwise left in place
// with a Warning; either way it is added to the run's tally. Where a platform follows a link at the
// name even when told to open the link itself (Wine, for a Unix symbolic link), the plain delete
// removes the link's target when that may be deleted. Every step logs itself; callers go on whatever
// the result.
#pragma once

#include "base/UniqueHandle.h"
#include "removal/FileTarget.h"
#include "removal/RemovalRun.h"

#include <windows.h>

#include <string>

// True if the file is gone afterwards (or was not there); false for an empty path and for a file that
// could not be deleted. A link is removed itself; its target is never touched. What stays is added to
// the tally.
bool deleteFileRobust(const std::wstring& path, RemovalRun& tally);

// What the deletion did, for callers that must tell a file left in place (Kept) from one that will go
// at the next restart.
enum class FileDeletionResult { Deleted, Kept, ScheduledForRestart };
FileDeletionResult deleteFileWithResult(const FileTarget& target, RemovalRun& tally);

// Opens the file for deletion: read and write access, sharing only for deletion, retried up to 20
// times and ending the file's holders once. On true the handle is open, or empty when the file does
// not exist; on false it is empty. A file linked to another is left in place and counted. Only the
// tests use it by a path, to try the escalation on its own; the removal reaches it through a FileTarget.
bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle, RemovalRun& tally);

// Whether a failed open of the file, with this error, asks the Restart Manager for its holders.
bool failureAsksForHolders(DWORD error);

// Removes a link (a symbolic link, junction or mount point, to a file or a folder) that an open folder
// lists under the name, never what it points to; listedId is the id the listing gave it. True when it
// is gone; logs what was done, and a link that stays is counted in the tally.
bool removeLink(HANDLE folder, const std::wstring& name, const std::wstring& path, LONGLONG listedId,
                RemovalRun& tally);
