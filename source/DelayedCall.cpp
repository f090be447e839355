#include "DelayedCall.h"

namespace {

HHOOK g_delayedCallHookHandle = nullptr;

}  // namespace

void installDelayedCallHook()
{
    g_delayedCallHookHandle = ::SetWindowsHookExW(WH_GETMESSAGE, delayedCallHook, nullptr, ::GetCurrentThreadId());
}

LRESULT CALLBACK delayedCallHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_APP && message->hwnd == nullptr) {
            IDelayedCall* call = reinterpret_cast<IDelayedCall*>(message->lParam);
            // Cleared first, so that no later hook or loop can run the call a second time.
            message->lParam = 0;
            if (call) {
                call->execute();
                delete call;
            }
        }
    }
    return ::CallNextHookEx(g_delayedCallHookHandle, code, wParam, lParam);
}
