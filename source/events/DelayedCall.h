// Calls queued for another thread. Emission packs a connection's delegate with copies of the arguments
// into a DelayedCall and posts it to the receiver's thread as the thread message WM_APP (wParam 0,
// lParam the call). Once posted, the receiving thread owns the call: it runs it once and deletes it.
// The main thread runs its calls in delayedCallHook, the worker in its own loop (executeDelayedCall).
#pragma once

#include "events/Delegate.h"

#include <windows.h>

#include <memory>
#include <tuple>

class IDelayedCall {
public:
    virtual ~IDelayedCall() = default;
    // Runs the call on the receiving thread.
    virtual void execute() = 0;
};

template <typename... Args>
class DelayedCall : public IDelayedCall {
public:
    DelayedCall(const Delegate<Args...>& delegate, const Args&... args) : delegate_(delegate), values_(args...) {}

    // The slot gets copies of the stored values, so it may change its arguments freely.
    void execute() override
    {
        std::apply([this](const Args&... values) { delegate_(values...); }, values_);
    }

private:
    Delegate<Args...> delegate_;
    std::tuple<Args...> values_;
};

// Posts the call to the thread and hands it over. A full posted-message queue (Windows caps it,
// 10,000 messages by default) is waited out for as long as the thread runs, so a flood of progress
// never loses a call, the final one included. On any other failure (the thread is gone) the call is
// deleted at once and false is returned.
bool postDelayedCall(DWORD threadId, std::unique_ptr<IDelayedCall> call);

// If the message is a delayed call (the thread message WM_APP), runs it, deletes it and returns true.
// lParam is cleared before the call runs, so no later hook or loop can run the call again.
bool executeDelayedCall(MSG& message);

// The WH_GETMESSAGE hook of the main thread: runs every delayed call the thread removes from its
// queue, in whichever loop removes it (the main loop, a dialog's or a message box's). A message only
// peeked is left for the loop that removes it.
LRESULT CALLBACK delayedCallHook(int code, WPARAM wParam, LPARAM lParam);

// Installs delayedCallHook on the calling thread; the hook stays until the process ends.
void installDelayedCallHook();

// The function postDelayedCall posts with (PostThreadMessageW). A seam for tests, which cannot make
// a real queue full where the system sets no quota; returns the previous function.
using ThreadMessagePoster = BOOL(WINAPI*)(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
ThreadMessagePoster setThreadMessagePoster(ThreadMessagePoster poster);
