// A call queued for another thread: posted as the thread message WM_APP (wParam 0, lParam the call).
// Once posted, the receiving thread owns the call: it runs it once and deletes it.
#pragma once

#include <windows.h>

class IDelayedCall {
public:
    virtual ~IDelayedCall() = default;
    virtual void execute() = 0;
};

// The WH_GETMESSAGE hook of the main thread: runs every delayed call the thread removes from its
// queue, in whichever loop removes it (the main loop, a dialog's or a message box's).
LRESULT CALLBACK delayedCallHook(int code, WPARAM wParam, LPARAM lParam);

// Installs delayedCallHook on the calling thread; the hook stays until the process ends.
void installDelayedCallHook();
