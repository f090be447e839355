// What a tree's keep lists keep, and how much of it a tree holds: the downloaded game content the
// removal keeps for a later installation, which the confirmation page offers to remove with its size.
//
// The threat: the kept trees lie in folders an unelevated user can write, and the measuring runs
// elevated while the page shows. A link planted in the content would carry the walk elsewhere (to
// count, or to reach, what is not the client's), and a file opened for writing or a link followed
// would let the walk change what it only meant to read.
// The defence: the measuring is a TreeWalk (TreeWalk.h) opened to read only: every folder is reached
// through its parent's handle, no link is entered or followed and a link's own size counts for
// nothing, nothing is opened for writing, and nothing is logged. The rules are the ones deleteTree
// keeps by, so the size offered is the size the removal would keep.
// The limits: the figure is what the walk met at its time; files added or grown after it are not in
// it. A kept folder is not entered: its files are another row's to measure.
#pragma once

#include "base/PathText.h"
#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What a tree's keep lists keep: files by the end of their path (case-sensitive), files and folders
// below a folder of a kept name (any case), the names case-folded once.
class KeepRules {
public:
    KeepRules(std::vector<std::wstring> keepSuffixes, const std::vector<std::wstring>& keepFolders)
        : keepSuffixes_(std::move(keepSuffixes))
    {
        for (const std::wstring& name : keepFolders)
            keepFolderNeedles_.push_back(L"\\" + foldedPathText(name) + L"\\");
    }

    bool isInKeptFolder(const std::wstring& fullPath) const
    {
        if (keepFolderNeedles_.empty())
            return false;
        const std::wstring path = foldedPathText(fullPath);
        for (const std::wstring& needle : keepFolderNeedles_)
            if (path.find(needle) != std::wstring::npos)
                return true;
        return false;
    }

    bool keepsFile(const std::wstring& fullPath) const
    {
        if (isInKeptFolder(fullPath))
            return true;
        for (const std::wstring& suffix : keepSuffixes_)
            if (endsWith(fullPath, suffix))
                return true;
        return false;
    }

    bool keepsNothing() const { return keepSuffixes_.empty() && keepFolderNeedles_.empty(); }

private:
    const std::vector<std::wstring> keepSuffixes_;
    std::vector<std::wstring> keepFolderNeedles_;
};

// The sizes of the files a removal of the tree with these keep lists would keep, summed by a walk that
// only reads: the same walk and rules as deleteTree (a kept folder is not entered, its files being
// another row's to measure), nothing opened for writing, no link followed. Logs nothing. abandoned is
// asked as the walk goes; once it answers true the walk ends and what was summed so far is returned
// with complete false.
unsigned long long measureKeptFiles(const TreeRoot& root, const std::vector<std::wstring>& keepSuffixes,
                                    const std::vector<std::wstring>& keepFolders,
                                    const std::function<bool()>& abandoned, bool& complete);
