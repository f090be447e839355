/*
 * Sums the sizes of the files a tree's keep lists keep, using a TreeWalk that only reads and the
 * same KeepRules a removal keeps by; abandoned is asked at each entry.
 */
#include "removal/KeepRules.h"

unsigned long long measureKeptFiles(const TreeRoot& root, const std::vector<std::wstring>& keepSuffixes,
                                    const std::vector<std::wstring>& keepFolders,
                                    const std::function<bool()>& abandoned, bool& complete)
{
    complete = true;
    const KeepRules keep(keepSuffixes, keepFolders);
    if (keep.keepsNothing() || root.path().empty())
        return 0;
    TreeWalk walk(root, false);
    if (walk.openRoot() != TreeWalk::Root::Folder)
        return 0;
    unsigned long long bytes = 0;
    walk.walk([&](const WalkEntry& entry) {
        // Once abandoned answers true, complete stays false and every later entry stops the walk.
        if (!complete || abandoned()) {
            complete = false;
            return false;
        }
        const std::wstring fullPath = walk.fullPath(entry.relative);
        // False keeps the walk out of a kept folder.
        if (entry.isFolder())
            return !keep.isInKeptFolder(fullPath);
        // Links add nothing.
        if (!entry.isLink() && keep.keepsFile(fullPath))
            bytes += entry.entry.size;
        return true;
    });
    return bytes;
}
