// The launcher of this run: the program started from the install folder that handed the run to this
// temporary copy and, under Wait, waits for its result. Its process must outlive the removal, so it is
// never ended, and its running image, the uninstaller's executable in the install folder, cannot be
// deleted before it ends. So the tree removal passes over that file at once, recognised by its file id
// and volume (no attempts, no holders ended, nothing left for the restart), and keeps the way to it:
// duplicates of the walk's checked handles of every folder from the tree's parent down to the file's.
// Once the launcher has ended, removeLauncherImage deletes the file and the folders above it that are
// then empty through those handles, with the checks and log lines of the tree removal.
//
// The file id is taken from the path the system gives for the launcher's image while the launcher
// runs. Whatever that names, it is only passed over inside a tree being removed and deleted later
// inside the same tree, so nothing outside the trees is reached through it.
//
// Process-wide: set once by the entry before the worker starts, read by the worker's removal, and
// finished by the entry after the worker has stopped.
#pragma once

#include "removal/TreeWalk.h"
#include "utilities/ProcessEnding.h"

#include <windows.h>

#include <string>

// Records the launcher: its process id, and the identity of its executable at imagePath. False, with
// nothing recorded for the file, when the file cannot be opened; the process id is kept all the same.
bool setWaitingLauncher(DWORD processId, const std::wstring& imagePath);

// For the tree removal: whether a file the walk met is the launcher's executable. When it is, the walk's
// way to it is kept for removeLauncherImage, one Event line says the file waits for the launcher's end,
// and true is returned: the caller passes over the file and keeps the folders above it.
bool holdBackLauncherImage(TreeWalk& walk, const WalkEntry& file);

// Once the launcher has ended: deletes its executable held back by a tree removal, and then each folder
// above it, up to the tree's root, that is empty. A file that still cannot be deleted goes as any held
// file goes (the robust deletion's attempts, its holders ended, or the next restart), and so do the
// folders above it. Nothing when no tree removal met the file. True when nothing of it is left now.
bool removeLauncherImage();
