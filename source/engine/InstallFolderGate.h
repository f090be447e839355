// The install folder's gate: whether a removal step may act in the install folder, and, when it may
// not, what becomes of the client's files there. Every step that acts in the install folder asks it,
// and the removal record takes the folder's place from it.
//
// It takes the install folder's place once (the pin), in the first pass, with the account's own profile
// and the client's own folders that follow from it, so that both passes pass over the same steps and
// every step keeps to the place the record names. It decides from what it holds: it calls no removal
// step and no progress report, so the step files stand above it.
//
// Ownership: the engine owns one for the run and uses it on its worker only; it refers to the
// installation record and the run's tally, which outlive it.
#pragma once

#include "removal/FolderHandles.h"

#include <optional>
#include <string>
#include <vector>

struct ClientInstallInfo;
struct RemovalTally;

class InstallFolderGate {
public:
    // simulate: a simulated run names the client's files it would leave, and counts nothing.
    InstallFolderGate(const ClientInstallInfo& install, bool simulate, RemovalTally& tally);
    InstallFolderGate(const InstallFolderGate&) = delete;
    InstallFolderGate& operator=(const InstallFolderGate&) = delete;

    // Takes the pin when it has not been taken yet: the place, reading only. A folder that is a link,
    // cannot be opened, or lies inside a protected folder gives no place.
    void pin();

    // Whether the step may act in the install folder: only in a fully qualified local one whose place
    // was pinned, outside the protected folders. Otherwise each such step passes over it, and the first
    // of them in the real pass says why, naming and counting the client's files left there. Takes the
    // pin when no step has yet.
    bool mayUse(bool countingPass);

    // The client's files stay where they are, the install folder being passed over or a link to them:
    // counted once as left in place, named with where they are ("Left in place, <reason>: " + where),
    // and where kept for the finished page. Real pass only; said once, whatever the reasons.
    void leaveClientFiles(bool countingPass, const wchar_t* reason, const std::wstring& where);

    // Whether the install folder's own name is a link; its target as text, read without following it.
    bool isLink(std::wstring& target) const;

    // Taken with the pin (each takes it when it has not been taken yet): where the install folder was
    // when the removal began, every step in it acting only while it is there; the account's own profile
    // as the system records it; the client's own folders as final paths (SettingFolders.h).
    const std::optional<PlaceIdentity>& place();
    const std::wstring& accountProfile();
    const std::vector<std::wstring>& clientFolders();

private:
    const ClientInstallInfo& install_;
    const bool simulate_;
    RemovalTally& tally_;
    std::optional<PlaceIdentity> place_;
    bool pinTaken_ = false;
    bool protected_ = false;  // where it really is, it is no client's folder: passed over
    // Where the install folder really was when the pin was taken, as text: the client's files stay there
    // when that place lies inside a protected folder.
    std::wstring foundAt_;
    bool refused_ = false;          // the Warning about the install folder was written
    bool clientFilesLeft_ = false;  // the client's files were counted as left in place
    std::wstring accountProfile_;
    std::vector<std::wstring> clientFolders_;
};
