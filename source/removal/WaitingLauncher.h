// The process that started this run from the install folder and waits for its result (a deployment
// tool's command, run with Wait). It must outlive the removal, so nothing that ends processes may end
// it, whatever name or file it holds. Process-wide: set once by the entry before the worker starts.
#pragma once

#include <windows.h>

void setWaitingLauncherProcess(DWORD processId);

// The launcher's process id; 0 when this run has no launcher waiting for it.
DWORD waitingLauncherProcessId();
