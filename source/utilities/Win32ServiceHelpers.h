// Stopping and deleting Windows services through the Service Control Manager. Both operations are
// synchronous, log every outcome themselves and report only a bool; the caller goes on either way.
#pragma once

#include <windows.h>

#include <string>

// Stops the named service and waits up to timeoutMs until it has stopped. True when it is stopped at
// the end (also when it was not running); false otherwise, also when it does not exist. A service
// already stopping gets no second stop command; only the wait runs.
bool StopTavrelService(const std::wstring& serviceName, DWORD timeoutMs);

// What unregisterServiceWithResult did with a service.
enum class ServiceRemoval {
    Failed,              // not there, or could not be deleted
    Deleted,             // stopped (or not running) and deleted
    MarkedWhileRunning,  // would not stop: marked for deletion, it goes when it stops or at restart
};

// Stops the named service if it runs (up to 15000 ms) and deletes its registration. A service that
// will not stop is deleted all the same: Windows keeps it until it stops or the machine restarts,
// rather than leaving a service whose files are gone to fail at every boot. That is logged at Warning;
// the caller counts it among the items removed at restart.
ServiceRemoval unregisterServiceWithResult(const std::wstring& serviceName);

// Whether a service of that name is still registered: only asked, nothing is done to it. A service
// marked for deletion is registered until it has stopped. True also when the answer cannot be had.
bool serviceStillRegistered(const std::wstring& serviceName);

// How often a stopping service is polled: a tenth of its wait hint, kept within 1000 to 2000 ms.
DWORD servicePollInterval(DWORD waitHint);
