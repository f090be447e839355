/*
 * Keeps the waiting launcher's process id in one atomic, so any thread reads what the entry
 * stored.
 */
#include "removal/WaitingLauncher.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_launcherProcessId{0};

}  // namespace

void setWaitingLauncherProcess(DWORD processId)
{
    g_launcherProcessId.store(processId);
}

DWORD waitingLauncherProcessId()
{
    return g_launcherProcessId.load();
}
