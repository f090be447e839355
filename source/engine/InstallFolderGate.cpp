#include "engine/InstallFolderGate.h"

#include "base/ShownText.h"
#include "engine/RemovalTally.h"

#include "logger/LogService_win.h"
#include "records/ClientInstallInfo.h"
#include "removal/LinkTarget.h"
#include "removal/ProtectedFolders.h"
#include "removal/RemovalRecord.h"
#include "removal/SettingFolders.h"
#include "removal/TreeWalk.h"
#include "utilities/PathUtils.h"

InstallFolderGate::InstallFolderGate(const ClientInstallInfo& install, bool simulate, RemovalTally& tally)
    : install_(install), simulate_(simulate), tally_(tally)
{
}

// Taken once, by the first pass, so that both passes pass over the same steps and the record names the
// place every step then keeps to.
void InstallFolderGate::pin()
{
    if (pinTaken_)
        return;
    pinTaken_ = true;
    accountProfile_ = accountProfileFolder();
    if (install_.finishesInterruptedRemoval)
        place_ = install_.removalFolder;
    else if (isFullyQualifiedLocalPath(install_.installFolder))
        place_ = currentFolderPlace(install_.installFolder);
    // Where it really is, before the guard drops the place: the client's files stay there.
    if (place_)
        foundAt_ = readablePath(place_->finalPath);
    if (place_ && isProtectedFolder(place_->finalPath)) {
        place_.reset();
        protected_ = true;
    }
    clientFolders_ = clientOwnFolders(place_, accountProfile_);
}

const std::optional<PlaceIdentity>& InstallFolderGate::place()
{
    pin();
    return place_;
}

const std::wstring& InstallFolderGate::accountProfile()
{
    pin();
    return accountProfile_;
}

const std::vector<std::wstring>& InstallFolderGate::clientFolders()
{
    pin();
    return clientFolders_;
}

bool InstallFolderGate::mayUse(bool countingPass)
{
    // The interrupted run recorded no place for the folder: nothing vouches that the folder at that path
    // is the one it began on, so everything else is finished and the folder stays. Said once, in the
    // real pass, and counted there as an item left in place.
    if (install_.finishesInterruptedRemoval && install_.interruptedFolder == RecordedFolder::Unrecorded) {
        if (!countingPass && !refused_) {
            refused_ = true;
            leaveClientFiles(countingPass, L"no place was recorded for it when the removal began",
                             install_.installFolder);
        }
        return false;
    }
    pin();
    if (place_)
        return true;
    // Said once, in the real pass, by the first step that passes over the folder.
    if (countingPass || refused_)
        return false;
    refused_ = true;
    const std::wstring& folder = install_.installFolder;
    if (!isFullyQualifiedLocalPath(folder)) {
        // A relative folder would be taken from the current folder, which for an elevated program is
        // often the system folder; a network one is not the local installation.
        LOG_WARNING("InstallFolderGate::mayUse")
            << L"Passing over an install folder that is not a fully qualified local path: " << folder;
        leaveClientFiles(countingPass, L"the client's files in an install folder passed over", folder);
    } else if (protected_) {
        LOG_WARNING("InstallFolderGate::mayUse")
            << L"Passing over an install folder inside a protected folder: " << folder;
        leaveClientFiles(countingPass, L"the client's files in a protected folder",
                         foundAt_.empty() ? folder : foundAt_);
    } else {
        // A link at its name, or a folder that cannot be opened: with no place to keep to, a folder above
        // it re-pointed meanwhile would carry every step elsewhere.
        LOG_WARNING("InstallFolderGate::mayUse")
            << L"Passing over an install folder whose place cannot be read: " << folder;
        std::wstring target;
        if (isLink(target) && !target.empty())
            leaveClientFiles(countingPass, L"the client's files where the install folder's link leads", target);
        else
            leaveClientFiles(countingPass, L"the client's files in an install folder passed over", folder);
    }
    return false;
}

bool InstallFolderGate::isLink(std::wstring& target) const
{
    TreeWalk walk(install_.installFolder, false);
    if (walk.openRoot() != TreeWalk::Root::Link)
        return false;
    target = linkTargetText(walk.rootParent(), walk.folders().front().entry.name, install_.installFolder);
    return true;
}

void InstallFolderGate::leaveClientFiles(bool countingPass, const wchar_t* reason, const std::wstring& where)
{
    if (countingPass || clientFilesLeft_)
        return;
    clientFilesLeft_ = true;
    // A simulated run names what would stay, and counts nothing.
    RemovalTally simulated;
    RemovalTally& tally = simulate_ ? simulated : tally_;
    tally.clientFilesLeftIn = shownText(where);
    leaveInPlace("InstallFolderGate::leaveClientFiles", reason, where, tally);
}
