#include "events/DelayedCall.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <atomic>

namespace {

// Only passed on to CallNextHookEx; atomic because tests install the hook on several threads.
std::atomic<HHOOK> g_delayedCallHookHandle{nullptr};

std::atomic<ThreadMessagePoster> g_poster{&::PostThreadMessageW};

// Long enough to let the receiver drain part of its queue, short enough not to slow a flood.
constexpr DWORD kFullQueueRetryDelayMs = 1;

// A thread id can be posted to only while its thread runs; an ended thread's queue never drains.
bool threadIsRunning(HANDLE thread)
{
    return thread && ::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

bool postOnce(DWORD threadId, IDelayedCall* call)
{
    return g_poster.load()(threadId, WM_APP, 0, reinterpret_cast<LPARAM>(call)) != FALSE;
}

}  // namespace

ThreadMessagePoster setThreadMessagePoster(ThreadMessagePoster poster)
{
    return g_poster.exchange(poster ? poster : &::PostThreadMessageW);
}

bool postDelayedCall(DWORD threadId, std::unique_ptr<IDelayedCall> call)
{
    UniqueKernelHandle receiver;
    for (;;) {
        if (postOnce(threadId, call.get())) {
            call.release();  // the receiving thread owns it now
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_ENOUGH_QUOTA) {
            if (!receiver)
                receiver.reset(::OpenThread(SYNCHRONIZE, FALSE, threadId));
            if (threadIsRunning(receiver.get())) {
                ::Sleep(kFullQueueRetryDelayMs);
                continue;
            }
        }
        LOG_WARNING("postDelayedCall") << L"Failed to post a delayed call to thread " << threadId << L" ("
                                       << error << L")";
        return false;
    }
}

bool executeDelayedCall(MSG& message)
{
    if (message.message != WM_APP || message.hwnd != nullptr)
        return false;
    IDelayedCall* call = reinterpret_cast<IDelayedCall*>(message.lParam);
    message.lParam = 0;
    if (call) {
        call->execute();
        delete call;
    }
    return true;
}

void installDelayedCallHook()
{
    g_delayedCallHookHandle = ::SetWindowsHookExW(WH_GETMESSAGE, delayedCallHook, nullptr, ::GetCurrentThreadId());
}

LRESULT CALLBACK delayedCallHook(int code, WPARAM wParam, LPARAM lParam)
{
    // wParam is PM_REMOVE when the message leaves the queue; a message only peeked runs later.
    if (code >= 0 && wParam != 0)
        executeDelayedCall(*reinterpret_cast<MSG*>(lParam));
    return ::CallNextHookEx(g_delayedCallHookHandle.load(), code, wParam, lParam);
}
