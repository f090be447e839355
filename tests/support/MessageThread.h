// A thread with a message queue, for tests of cross-thread signals. It runs delayed calls either in its
// own loop, as the engine's worker does, or only through delayedCallHook under a plain
// GetMessage/Dispatch loop, as the main thread does. Every wait is bounded.
#pragma once

#include "events/DelayedCall.h"
#include "base/UniqueHandle.h"

#include <windows.h>

#include <functional>
#include <memory>

namespace testing_support {

constexpr DWORD kThreadWaitMs = 60000;  // an upper bound for a busy machine; waits end at once

inline UniqueKernelHandle makeEvent()
{
    return UniqueKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

inline bool waitFor(const UniqueKernelHandle& event, DWORD timeoutMs = kThreadWaitMs)
{
    return ::WaitForSingleObject(event.get(), timeoutMs) == WAIT_OBJECT_0;
}

// Any callable as a delayed call, to run code of the test on a given thread.
class FunctionCall : public IDelayedCall {
public:
    explicit FunctionCall(std::function<void()> function) : function_(std::move(function)) {}
    void execute() override { function_(); }

private:
    std::function<void()> function_;
};

class MessageThread {
public:
    enum class Runner { OwnLoop, Hook };

    explicit MessageThread(Runner runner = Runner::OwnLoop) : runner_(runner), readyEvent_(makeEvent())
    {
        thread_.reset(::CreateThread(nullptr, 0, &MessageThread::threadProc, this, 0, &id_));
        if (!thread_)
            return;
        // Waiting on the thread too: a thread that died before it was ready cannot hang the test.
        const HANDLE handles[] = {readyEvent_.get(), thread_.get()};
        ready_ = ::WaitForMultipleObjects(2, handles, FALSE, kThreadWaitMs) == WAIT_OBJECT_0;
    }

    ~MessageThread() { stop(); }
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // True once the thread has its queue and runs its loop.
    bool ready() const { return ready_; }
    DWORD id() const { return id_; }
    HANDLE handle() const { return thread_.get(); }

    // Posts the function to the thread as a delayed call.
    bool post(std::function<void()> function)
    {
        return postDelayedCall(id_, std::make_unique<FunctionCall>(std::move(function)));
    }

    // Runs the function on the thread; true once it has run. Everything the function wrote is visible
    // to the caller afterwards.
    bool run(std::function<void()> function, DWORD timeoutMs = kThreadWaitMs)
    {
        auto done = std::make_shared<UniqueKernelHandle>(makeEvent());
        if (!post([function, done] { function(); ::SetEvent(done->get()); }))
            return false;
        return waitFor(*done, timeoutMs);
    }

    // Ends the loop and waits for the thread (terminated if it does not end in time).
    void stop()
    {
        if (!thread_)
            return;
        ::PostThreadMessageW(id_, WM_QUIT, 0, 0);
        if (::WaitForSingleObject(thread_.get(), kThreadWaitMs) != WAIT_OBJECT_0)
            ::TerminateThread(thread_.get(), 1);
        thread_.reset();
    }

private:
    static DWORD WINAPI threadProc(void* parameter)
    {
        auto* self = static_cast<MessageThread*>(parameter);
        if (self->runner_ == Runner::Hook)
            installDelayedCallHook();
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue before anyone posts
        ::SetEvent(self->readyEvent_.get());
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (self->runner_ == Runner::OwnLoop && executeDelayedCall(message))
                continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return 0;
    }

    Runner runner_;
    UniqueKernelHandle readyEvent_;
    bool ready_ = false;
    UniqueKernelHandle thread_;
    DWORD id_ = 0;
};

// A plain thread running one function; joined with a bounded wait, terminated if it never ends.
class TestThread {
public:
    explicit TestThread(std::function<void()> body) : body_(std::move(body))
    {
        thread_.reset(::CreateThread(nullptr, 0, &TestThread::threadProc, this, 0, &id_));
    }
    ~TestThread()
    {
        if (thread_ && !join())
            ::TerminateThread(thread_.get(), 1);
    }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    bool started() const { return thread_.valid(); }
    DWORD id() const { return id_; }
    // True once the thread has ended.
    bool join(DWORD timeoutMs = kThreadWaitMs)
    {
        return ::WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
    }

private:
    static DWORD WINAPI threadProc(void* parameter)
    {
        static_cast<TestThread*>(parameter)->body_();
        return 0;
    }

    std::function<void()> body_;
    UniqueKernelHandle thread_;
    DWORD id_ = 0;
};

// Holds a thread inside one delayed call until opened (or the bounded wait ends), so that calls posted
// to it meanwhile stay in its queue: a test can then tell what ran at emission from what ran later.
class Gate {
public:
    Gate() : open_(std::make_shared<UniqueKernelHandle>(makeEvent())) {}
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // True once the thread is held.
    bool close(MessageThread& thread)
    {
        auto held = std::make_shared<UniqueKernelHandle>(makeEvent());
        auto open = open_;
        if (!thread.post([held, open] {
                ::SetEvent(held->get());
                waitFor(*open);
            }))
            return false;
        return waitFor(*held);
    }

    void open() { ::SetEvent(open_->get()); }

private:
    std::shared_ptr<UniqueKernelHandle> open_;
};

}  // namespace testing_support
