// A program started for the uninstaller, together with every process it starts in turn. Uninstallers
// commonly start a copy of themselves and end at once; waiting for the first process alone would let
// the removal go on while the copy still works. Where the system allows it, the program runs in a job
// object of its own from its first instruction (it is made suspended, put in the job, then resumed), so
// that the wait and the termination cover all of its processes, but for those it starts outside the
// job on purpose (CREATE_BREAKAWAY_FROM_JOB). Where a job cannot be used, they cover the one process. The object owns its handles; it is move-only.
#pragma once

#include "base/UniqueHandle.h"
#include "utilities/ProcessEnding.h"
#include "utilities/UninstallUtils.h"

class LaunchedProgram {
public:
    LaunchedProgram() = default;
    // Only a handle to wait on (a process, or an event that stands in for one); no job.
    explicit LaunchedProgram(UniqueKernelHandle waitable) : process_(std::move(waitable)) {}

    LaunchedProgram(LaunchedProgram&&) = default;
    LaunchedProgram& operator=(LaunchedProgram&&) = default;
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    bool valid() const { return process_.valid(); }
    // Whether the wait and the termination cover the processes the program starts.
    bool followsDescendants() const { return job_.valid(); }
    HANDLE process() const { return process_.get(); }

    // Waits up to waitMs until the program and every process it started have ended. If some still
    // run, ends them all with exit code 0 and waits up to endWaitMs more. True when everything ended.
    // Does nothing (true) for an object that holds nothing. spared: the processes the ending refuses
    // (ProcessEnding.h).
    bool waitOrEnd(DWORD waitMs, DWORD endWaitMs, const SparedProcesses& spared);

    // Starts the program as launch does (the same "Launching " line, and with a token that token's
    // rights), in an environment made for the user it runs as, never this run's own (these are programs
    // others may have put there), in a job of its own where the system allows it; otherwise as a lone process, with a
    // Warning. False when it did not start.
    friend bool launch(const ArgumentList& arguments, LaunchedProgram& program, HANDLE token);

private:
    bool waitForAll(DWORD timeoutMs) const;
    void endAll(const SparedProcesses& spared) const;

    UniqueKernelHandle process_;
    UniqueKernelHandle job_;   // null: the process is waited for and ended alone
    UniqueKernelHandle port_;  // the job's completion port: wakes the wait when the job empties
};

bool launch(const ArgumentList& arguments, LaunchedProgram& program, HANDLE token);
inline bool launch(const ArgumentList& arguments, LaunchedProgram& program)
{
    return launch(arguments, program, nullptr);
}
