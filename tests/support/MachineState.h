// Machine-wide state that tests leave behind and must take back: the deletions at restart that a run
// schedules, and processes still running from a test's folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// The list of renames at restart: source, target ("" for a deletion), source, target, ...
std::vector<std::wstring> pendingRenames();

// The deletions at restart of paths inside a folder, in the order they will happen.
std::vector<std::wstring> pendingDeletionsUnder(const std::wstring& folder);

// Whether the path is to be deleted at restart.
bool isPendingDeletion(const std::wstring& path);

// Takes every pending rename of a path inside the folder off the list.
void removePendingRenamesUnder(const std::wstring& folder);

// Takes the renames of one scratch folder off the list when the object ends.
class PendingRenamesCleanup {
public:
    explicit PendingRenamesCleanup(const std::wstring& folder) : folder_(folder) {}
    ~PendingRenamesCleanup() { removePendingRenamesUnder(folder_); }
    PendingRenamesCleanup(const PendingRenamesCleanup&) = delete;
    PendingRenamesCleanup& operator=(const PendingRenamesCleanup&) = delete;

private:
    std::wstring folder_;
};

// Processes whose image lies in the folder.
std::vector<DWORD> processesRunningFrom(const std::wstring& folder);

// Ends whatever a test left running from its folder, so the folder can go.
void endProcessesRunningFrom(const std::wstring& folder);

}  // namespace testing_support
