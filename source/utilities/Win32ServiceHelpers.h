// Stopping and deleting Windows services through the Service Control Manager. Both operations are
// synchronous, log every outcome themselves and report only a bool; the caller goes on either way.
#pragma once

#include <windows.h>

#include <string>

// Stops the named service and waits up to timeoutMs until it has stopped. True when it is stopped at
// the end (also when it was not running); false otherwise, also when it does not exist. A service
// already stopping gets no second stop command; only the wait runs.
bool StopTavrelService(const std::wstring& serviceName, DWORD timeoutMs);

// Stops the named service if it runs (up to 15000 ms) and deletes its registration. True when it was
// deleted; false when it does not exist, would not stop (it is then left registered), or could not
// be deleted.
bool UnRegisterService(const std::wstring& serviceName);

// How often a stopping service is polled: a tenth of its wait hint, kept within 1000 to 2000 ms.
DWORD servicePollInterval(DWORD waitHint);
