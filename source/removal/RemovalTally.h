// What a run could not remove now, as a value the run returns.
//
// The threat: the elevated removal refuses, on purpose, to remove what it cannot remove safely (a file
// still in use in a folder a user can write, a file linked to another one), and Windows removes other
// items only at the next restart. Said nowhere, a run that left such items would look complete: a
// deployment tool would not restart the machine, and no one would look in the log for what stayed.
// The defence: every step that leaves an item for the restart or in place adds it here, and the end of
// the run reads this one value: the exit code under Wait (ExitCodes.h), the log's last lines and the
// finished page. The limits: it counts, it does not name; the log names each item where it was left.
//
// Ownership: the engine owns the run's tally while its worker removes; the steps add to it on the
// worker only, and the engine recounts what waits for the restart before it tells the user interface.
// The entry takes it once the worker has stopped, adds the launcher's executable (LauncherImage.h) on
// the main thread afterwards and recounts. Nothing reads it while it is written.
#pragma once

#include <string>
#include <vector>

struct RemovalTally {
    // Items left for Windows to remove at the next restart: files and folders scheduled for deletion
    // then, and services marked for deletion while they still ran. Counted up as they are left, and
    // counted again at the end of the run from the two lists below (recountPendingAtRestart,
    // RestartScheduling.h): only what is still there then waits for the restart.
    int removedAtRestart = 0;
    // What was left for the restart, to be asked about at the end: an item may still go within the run
    // (a file a later step deletes once its holder has let go, a service that stops after all). The
    // paths of the files and folders scheduled, and the names of the services marked.
    std::vector<std::wstring> pathsLeftForRestart;
    std::vector<std::wstring> servicesLeftForRestart;
    // Items left where they are for good, whatever the reason: still in use after every try where no
    // deletion at restart could be asked for safely, linked to another file, changed while being
    // removed, not listable or not removable, a row refused, an install folder passed over.
    int leftInPlace = 0;
    // The downloaded game content kept on purpose for a later installation: the kept files' sizes
    // summed, and the folder that holds them, as text; 0 and empty when nothing was kept.
    unsigned long long keptContentBytes = 0;
    std::wstring keptContentFolder;
    // A cache folder a client setting named outside the client's own folders, left in place, as a
    // fully qualified local path shown as data (ShownText.h); empty when there was none.
    std::wstring cacheLeftFolder;
    // Where the client's files are when the install folder was passed over (a link's target, a
    // folder whose place could not be read, one inside a protected folder), shown as data; empty
    // otherwise.
    std::wstring clientFilesLeftIn;
};

// An item that stays for good: the Warning "Left in place, <reason>: " + path (shown as data,
// ShownText.h), and one more counted. Every item counted is named by exactly one such line, so the
// lines a tool counts give the number the run reports; an earlier Warning may tell the details.
void leaveInPlace(const char* function, const wchar_t* reason, const std::wstring& path, RemovalTally& tally);
