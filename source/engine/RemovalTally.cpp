/*
 * Implements the tally's recording calls and the recount at the end of the run. Each left path or
 * marked service raises removedAtRestart as it is added. recountPendingAtRestart later replaces
 * that running total with the number of distinct items still there.
 */
#include "engine/RemovalTally.h"

#include "base/PathText.h"
#include "removal/FolderHandles.h"
#include "utilities/LongPath.h"
#include "utilities/Win32ServiceHelpers.h"


void RemovalTally::addLeftForRestart(const std::wstring& path)
{
    ++removedAtRestart;
    pathsLeftForRestart.push_back(path);
}

void RemovalTally::addScheduledFile(DWORD volume, LONGLONG id)
{
    // Keyed by volume and file id, so one file reached by two paths is a single entry.
    scheduledFiles.insert({volume, id});
}

bool RemovalTally::isScheduledFile(DWORD volume, LONGLONG id) const
{
    return scheduledFiles.count({volume, id}) != 0;
}

void RemovalTally::addLeftInPlace()
{
    ++leftInPlace;
}

void RemovalTally::addKeptContent(unsigned long long bytes)
{
    keptContentBytes += bytes;
}

void RemovalTally::addRemovedFile(unsigned long long bytes, bool content)
{
    removedBytes += bytes;
    // Content bytes are counted in removedBytes as well; removedContentBytes is a part of that
    // total, not added to it.
    if (content)
        removedContentBytes += bytes;
}

void RemovalTally::addServiceLeftForRestart(const std::wstring& service)
{
    servicesLeftForRestart.push_back(service);
    ++removedAtRestart;
}

namespace {

// Paths and service names are told apart by case-insensitive comparison, as the system does.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return pathTextLess(a, b); }
};
using NoCaseSet = std::set<std::wstring, NoCase>;

// Only asked: the attributes of whatever the path names now.
bool stillThere(const std::wstring& path)
{
    const FileSystemPath apiPath(path);
    if (::GetFileAttributesW(apiPath.get()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Any error that isGoneError does not accept, such as a refused read, counts the item as still
    // there.
    return !isGoneError(::GetLastError());
}

}  // namespace

void recountPendingAtRestart(RemovalTally& tally)
{
    int pending = 0;
    // The same item left twice is one item.
    const NoCaseSet paths(tally.pathsLeftForRestart.begin(), tally.pathsLeftForRestart.end());
    for (const std::wstring& path : paths)
        pending += stillThere(path) ? 1 : 0;
    const NoCaseSet services(tally.servicesLeftForRestart.begin(), tally.servicesLeftForRestart.end());
    for (const std::wstring& service : services)
        pending += serviceStillRegistered(service) ? 1 : 0;
    // This overwrites the running total. For example, one file left twice and since deleted, plus
    // one service still registered, were added as 3 but give removedAtRestart 1.
    tally.removedAtRestart = pending;
}
