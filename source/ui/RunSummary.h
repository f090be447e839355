// What a run that removed tells the user at its end (the finished page) and the deployment tool (the
// exit code under Wait): a value, copied to the user interface before the finished page shows.
#pragma once

#include <string>

struct RunSummary {
    // Items left for Windows to remove at the next restart: files and folders scheduled for deletion
    // then, and services marked for deletion while they still ran; at the end of the run, only what is
    // still there then.
    int removedAtRestart = 0;
    // Items left where they are for good, whatever the reason: still in use after every try where no
    // deletion at restart could be asked for safely, linked to another file, changed while being
    // removed, not listable or not removable, a row refused, an install folder passed over.
    int leftInPlace = 0;
    // The downloaded game content kept on purpose for a later installation: the kept files' sizes
    // summed, and the folder that holds them, as text; 0 and empty when nothing was kept.
    unsigned long long keptContentBytes = 0;
    std::wstring keptContentFolder;
    // Every file the run deleted, its size as its folder listed it, summed as the removal met it.
    unsigned long long removedBytes = 0;
    // Of those, the downloaded game content the keep rules would have kept, removed because the user
    // (or the RemoveGameContent option) chose so; 0 when it was kept, or there was none.
    unsigned long long removedContentBytes = 0;
    // A cache folder a client setting named outside the client's own folders, left in place, as a
    // fully qualified local path shown as data (ShownText.h); empty when there was none.
    std::wstring cacheLeftFolder;
    // Where the client's files are when the install folder was passed over (a link's target, a
    // folder whose place could not be read, one inside a protected folder), shown as data; empty
    // otherwise.
    std::wstring clientFilesLeftIn;
};
