// Leaving a file or an empty folder for Windows to delete at the next restart, when the removal cannot
// delete it now (another program holds it to the end).
//
// The threat: a deletion at restart stores only the path's text, which the system follows at boot as
// SYSTEM; a user who can change a folder on that path after the run redirects the deletion to any file
// on the volume (AdminOnlyPath.h). A path checked now proves nothing about the boot. And the same file
// reached twice (a client library, by its own step and again by the install folder's walk) would be
// asked for, and counted, twice.
// The defence: the request is made only while AdminOnlyPath holds every folder from a Program Files
// folder down to the object, all of them admin-only, and only when the path still names the object the
// removal checked through its handle (the same file id, no link, not a folder given as a file). Each
// file is asked for once: the files scheduled are recorded in the run's tally by volume and file id.
// Every outcome is logged as a Warning and added to the run's tally (RemovalRun.h): scheduled, or left
// in place.
// The limits: what is left in place stays for good, and only the log names it. The record of scheduled
// files is the tally's, of this run, and holds files only; folders are asked for by the tree removal,
// deepest first, each once per tree.
#pragma once

#include "base/HandleFacts.h"
#include "removal/FileTarget.h"
#include "removal/RemovalRun.h"

#include <windows.h>

#include <string>

// Asks Windows to delete a file or an empty folder at the next restart (the program runs elevated, as
// that needs), only when the path is admin-only from a Program Files folder down (AdminOnlyPath.h) and
// still names the object with this id; logs it at Warning and counts it as removed at restart.
// Otherwise, or when the request fails, the object is left in place: the Warning "Left in place, still
// in use: " (and an Error for a failed request), counted as left in place.
bool scheduleDeletionAtRestart(const std::wstring& path, LONGLONG id, bool isFolder, RemovalRun& tally);

// What became of a file that the escalation could not delete.
enum class RestartRequest {
    Gone,       // it went meanwhile (or its folder did)
    Scheduled,  // it goes at the next restart
    Refused,    // it stays: changed, a folder, unreadable, or its path is no safe one for the restart
};

// Leaves a file that stays to the next restart, if it is still the checked file, still a file and
// still there, through scheduleDeletionAtRestart; records it in the tally as scheduled.
RestartRequest scheduleFileAtRestart(const FileTarget& target, RemovalRun& tally);

// Whether the run already left the file, as its handle's facts tell it, to the restart: a later step
// that meets it again leaves it at that.
bool isScheduledForRestart(const FileFacts& facts, const RemovalRun& tally);
