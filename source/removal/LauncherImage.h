// The launcher of this run: the program started from the install folder that handed the run to this
// temporary copy and, under Wait, waits for its result. Its running image, the uninstaller's executable
// in the install folder, cannot be deleted before the launcher ends, and the launcher must outlive the
// removal (ProcessEnding.h: nothing may end it).
//
// The threat: the robust deletion would meet that file held open, try it 20 times, find the launcher
// as its holder and refuse to end it, and leave the file to the restart, or for good: a run that must
// end cleanly would report a restart it does not need. Passing a file over by its name would let a
// user make the tree removal pass over (and the later removal delete) a file of their choosing.
// The defence: the tree removal passes over only the file with the launcher's file id and volume (no
// attempts, no holders ended, nothing left for the restart) and keeps the way to it: duplicates of the
// walk's checked handles of every folder from the tree's parent down to the file's. Once the launcher
// has ended, remove deletes the file through those handles and then the folders above it, with the
// tree removal's own function for emptied folders (DirectoryTree.h), so they fare as the tree's: those
// that keep an item for good are never left to the restart.
// The limits: the file id is taken from the path the system gives for the launcher's image while the
// launcher runs. Whatever that names, it is only passed over inside a tree being removed and deleted
// later inside the same tree, so nothing outside the trees is reached through it. Only the first tree
// that meets it holds it back.
//
// The entry owns the one object for the run: it records the launcher before the worker starts, hands
// the object to the engine, whose tree removals hold the file back on the worker, and removes the file
// after the worker has stopped and the launcher has ended.
#pragma once

#include "base/UniqueHandle.h"
#include "removal/DirectoryTree.h"
#include "removal/RemovalRun.h"
#include "removal/TreeWalk.h"
#include "utilities/ProcessEnding.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

class LauncherImage {
public:
    LauncherImage() = default;
    LauncherImage(const LauncherImage&) = delete;
    LauncherImage& operator=(const LauncherImage&) = delete;

    // Records the launcher's executable: the identity of the file at imagePath. False, with nothing
    // recorded, when the file cannot be opened. (The launcher's process is spared by the value the entry
    // hands to the engine, ProcessEnding.h.)
    bool setWaitingLauncher(const std::wstring& imagePath);

    // For a run that could not hand off and removes from where it runs: its own executable, which it
    // cannot delete while it runs, is recorded instead of a launcher's. The tree removal passes it over
    // the same way, and leaves it and every folder above it in the tree in place, each named with its
    // reason and counted, once the tree's folders are done. False when the file cannot be opened.
    bool setRunningInPlace(const std::wstring& imagePath);

    // For the tree removal: whether a file the walk met is the launcher's executable. When it is, the
    // walk's way to it is kept for remove, one Event line says the file waits for the launcher's end, and
    // true is returned: the caller passes over the file and keeps the folders above it.
    bool holdBack(TreeWalk& walk, const WalkEntry& file);

    // For the tree removal that held the file back, once its folders are done: which folders on the way
    // keep an item for good, so they are not left to the restart after the file, and which it already
    // left to the restart, so they are not counted as left in place when they stay. A run in place
    // leaves its file and those folders here, each named and counted in the tally.
    void noteFoldersThatStay(const FolderFates& fates, RemovalRun& tally);

    // Once the launcher has ended: deletes its executable held back by a tree removal, and then each
    // folder above it, up to the tree's root, that is empty. A file that still cannot be deleted goes as
    // any held file goes (the robust deletion's attempts, its holders ended, or the next restart), and so
    // do the folders above it; what is left is added to the tally. Nothing when no tree removal met the
    // file. True when nothing of it is left now.
    bool remove(RemovalRun& tally);

private:
    // The launcher's executable as the entry recorded it.
    struct Image {
        bool known = false;
        DWORD volume = 0;
        LONGLONG id = 0;
    };

    // The held-back file and the way to it, kept from the walk that met it.
    struct HeldBack {
        bool held = false;
        UniqueKernelHandle rootParent;       // the folder the tree's root is in
        std::vector<WalkedFolder> folders;   // the tree's root down to the file's folder, own handles held
        std::wstring root;                   // the tree's root, ending with a backslash
        std::set<std::wstring> staying;      // folders on the way that keep an item for good
        std::set<std::wstring> leftToRestart;  // folders on the way the tree already left to the restart
        std::wstring name;
        std::wstring path;
        LONGLONG id = 0;
        bool pathHeld = false;  // every folder from the tree's root down to the file's held without delete sharing
    };

    bool onLauncherVolume(HANDLE folder) const;

    bool recordImage(const std::wstring& imagePath);
    void leaveHeldBackInPlace(const HeldBack& held, RemovalRun& tally) const;

    Image image_;
    bool runningInPlace_ = false;
    HeldBack heldBack_;
};
