// One walk over the running processes, shared by the running-copies checks and the stopping of the
// client's programs. Each walk takes its own Toolhelp snapshot and closes every handle it opens.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <functional>
#include <set>
#include <string>

// Paths and file names are matched without regard to letter case: the case a process reports is the
// case on disk, not the case the installer recorded.
struct CaseInsensitiveLess {
    bool operator()(const std::wstring& left, const std::wstring& right) const;
};
using CaseInsensitiveSet = std::set<std::wstring, CaseInsensitiveLess>;

// Calls visit for every entry of a process snapshot. False when the snapshot cannot be taken or has
// no first entry.
bool forEachProcessEntry(const std::function<void(const PROCESSENTRY32W&)>& visit);

// Calls visit for every process that opens with full access and reports its image path, with the
// open handle (valid during the call only) and the full Win32 image path. Processes that do not are
// skipped silently. False as forEachProcessEntry.
using OpenProcessVisit = std::function<void(const PROCESSENTRY32W&, HANDLE process, const std::wstring& image)>;
bool forEachOpenableProcess(const OpenProcessVisit& visit);
