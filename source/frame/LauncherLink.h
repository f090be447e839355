// The two ends of a run handed off under Wait. The launcher (the program started from the install
// folder) hands the run to its temporary copy and then waits, in its own process, for the run's result,
// which it returns as its exit code to whoever started it. The copy cannot simply end with the result:
// it must outlive the launcher, to delete the launcher's executable once the launcher has let go of
// it. So the copy reports the result first, on a pipe, and only then waits for the launcher to end.
//
// The launcher hands the copy two inherited handles, named on the copy's command line by the hand-off's
// own option "/Launcher:<process>,<pipe>": a handle to the launcher's process (to wait for its end and
// to know its executable) and the writing end of an anonymous pipe whose reading end only the launcher
// holds. Handles are inherited only from a process of the same elevated session that starts the copy;
// nothing an unelevated program can name or open is involved.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>

#include <string>

struct CommandLineOptions;

// The launcher's side: the copy it started and the pipe's reading end.
struct WaitedCopy {
    UniqueKernelHandle process;
    UniqueKernelHandle result;

    bool started() const { return process.valid(); }
};

// The "/Launcher:" argument that hands the copy the launcher's handles. Makes both handles (inheritable)
// and the copy's end of the pipe; false when any of them cannot be made.
struct LauncherHandles {
    UniqueKernelHandle process;       // the launcher's own process, for the copy
    UniqueKernelHandle resultWriter;  // the pipe's writing end, for the copy
};
bool makeLauncherHandles(WaitedCopy& copy, LauncherHandles& handles, std::wstring& argument);

// The launcher's wait: until the copy reports its result, or ends without one (ended by force, say),
// which counts as a removal ended by an error (1603). The copy's process handle is kept to the end, so
// the copy's process id cannot be reused meanwhile.
int waitForCopyResult(WaitedCopy& copy);

// The copy's side.
class LauncherLink {
public:
    // Takes the handles the Launcher option names when this process is a hand-off copy run under Wait
    // and they are what the launcher gives (a process other than this one, a pipe); otherwise the link is
    // not connected and no handle is touched. The handles are no longer inherited by what this process
    // starts.
    explicit LauncherLink(const CommandLineOptions& options);
    LauncherLink(const LauncherLink&) = delete;
    LauncherLink& operator=(const LauncherLink&) = delete;

    bool connected() const { return process_.valid(); }
    DWORD processId() const;
    // The launcher's executable as the system names its image; empty when unknown.
    std::wstring imagePath() const;

    // Hands the run's exit code to the launcher, which ends on it. Only the first report counts.
    void report(int exitCode);
    // Waits at most timeoutMs for the launcher's process to end; true once it has.
    bool waitForExit(DWORD timeoutMs) const;

private:
    UniqueKernelHandle process_;
    UniqueKernelHandle result_;
};
