// The run's tally: what the removal left for the restart and in place, what it kept and where (the
// summary the run returns), with the run's state behind it: the paths and services left for the
// restart, to be asked about at the end, and the files scheduled for the restart by volume and file id,
// so that each is asked for once.
//
// Ownership: the engine owns the run's tally while its worker removes; the steps, and the deletion core
// through RemovalRun, add to it on the worker only, and the engine recounts what waits for the restart
// before it tells the user interface. The entry takes it once the worker has stopped, adds the
// launcher's executable (LauncherImage.h) on the main thread afterwards and recounts. Nothing reads it
// while it is written.
#pragma once

#include "removal/RemovalRun.h"
#include "ui/RunSummary.h"

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

struct RemovalTally : RunSummary, RemovalRun {
    // What was left for the restart, to be asked about at the end: an item may still go within the run
    // (a file a later step deletes once its holder has let go, a service that stops after all). The
    // paths of the files and folders scheduled, and the names of the services marked.
    std::vector<std::wstring> pathsLeftForRestart;
    std::vector<std::wstring> servicesLeftForRestart;
    // The files scheduled for deletion at restart, by volume and file id.
    std::set<std::pair<DWORD, LONGLONG>> scheduledFiles;
    // The processes no step may end: this program and the launcher waiting for this run, as the entry
    // found them.
    SparedProcesses spared;

    void addLeftForRestart(const std::wstring& path) override;
    void addScheduledFile(DWORD volume, LONGLONG id) override;
    bool isScheduledFile(DWORD volume, LONGLONG id) const override;
    void addLeftInPlace() override;
    void addKeptContent(unsigned long long bytes) override;
    void addRemovedFile(unsigned long long bytes, bool content) override;
    const SparedProcesses& sparedProcesses() const override { return spared; }
    // A service marked for deletion while it ran: it goes at the next restart.
    void addServiceLeftForRestart(const std::wstring& service);
};

// At the end of the run: how many of the items left for the restart are still there, asked of each by
// its path or its name only (nothing is done through them): a file or folder that still exists at its
// path, a service still registered. An item whose state cannot be read counts as still there. The
// count becomes the tally's removedAtRestart, which the exit code and the log's last lines read.
void recountPendingAtRestart(RemovalTally& tally);
