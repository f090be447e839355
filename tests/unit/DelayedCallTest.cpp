// Delayed calls on real message queues: who runs them, how often, inside which loop, and what happens
// to a call whose post fails or meets a full queue.
#include "events/BaseObject.h"
#include "events/DelayedCall.h"
#include "MessageThread.h"
#include "events/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using testing_support::Gate;
using testing_support::MessageThread;
using testing_support::makeEvent;
using testing_support::waitFor;

namespace {

// Counts how often it ran and whether it was deleted.
class CountingCall : public IDelayedCall {
public:
    CountingCall(std::atomic<int>& runs, std::atomic<int>& deletions) : runs_(runs), deletions_(deletions) {}
    ~CountingCall() override { ++deletions_; }
    void execute() override { ++runs_; }

private:
    std::atomic<int>& runs_;
    std::atomic<int>& deletions_;
};

struct MessageCase {
    const char* name;
    UINT message;
    bool withWindow;
    bool isDelayedCall;
};

class DelayedCallMessage : public ::testing::TestWithParam<MessageCase> {};

// Only the thread message WM_APP carries a call; anything else is left to the loop untouched.
TEST_P(DelayedCallMessage, IsExecutedOnlyWhenItIsTheThreadMessageWmApp)
{
    const MessageCase& c = GetParam();
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};
    auto* call = new CountingCall(runs, deletions);
    MSG message = {};
    message.hwnd = c.withWindow ? ::GetDesktopWindow() : nullptr;
    message.message = c.message;
    message.lParam = reinterpret_cast<LPARAM>(call);

    EXPECT_EQ(c.isDelayedCall, executeDelayedCall(message)) << c.name;
    EXPECT_EQ(c.isDelayedCall ? 1 : 0, runs.load()) << c.name;
    EXPECT_EQ(c.isDelayedCall ? 1 : 0, deletions.load()) << c.name;
    EXPECT_EQ(c.isDelayedCall ? 0 : reinterpret_cast<LPARAM>(call), message.lParam) << c.name;
    if (!c.isDelayedCall)
        delete call;
}

const MessageCase kMessageCases[] = {
    {"ThreadWmApp", WM_APP, false, true},
    {"WindowWmApp", WM_APP, true, false},
    {"ThreadWmAppPlusOne", WM_APP + 1, false, false},
    {"ThreadWmUser", WM_USER, false, false},
    {"ThreadWmNull", WM_NULL, false, false},
};
INSTANTIATE_TEST_SUITE_P(Messages, DelayedCallMessage, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// What the hook thread saw, step by step.
struct PeekAndRemoveResult {
    bool posted = false;
    bool peeked = false;
    int runsAfterPeek = -1;
    bool removed = false;
    UINT removedMessage = 0;
    LPARAM removedLParam = -1;
    int runsAfterRemove = -1;
    bool anotherMessage = true;
};

TEST(DelayedCallHook, RunsACallExactlyOnceWhenRemovedEvenIfPeekedFirst)
{
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};
    PeekAndRemoveResult result;
    testing_support::TestThread thread([&] {
        // Two hooks on the thread, as after a second install: still one run.
        installDelayedCallHook();
        installDelayedCallHook();
        MSG message;
        result.posted = postDelayedCall(::GetCurrentThreadId(), std::make_unique<CountingCall>(runs, deletions));
        result.peeked = ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message == WM_APP &&
                        message.lParam != 0;
        result.runsAfterPeek = runs.load();
        result.removed = ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE;
        result.removedMessage = message.message;
        result.removedLParam = message.lParam;
        result.runsAfterRemove = runs.load();
        result.anotherMessage = ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE;
    });
    ASSERT_TRUE(thread.join());

    EXPECT_TRUE(result.posted);
    EXPECT_TRUE(result.peeked);
    EXPECT_EQ(0, result.runsAfterPeek);
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(static_cast<UINT>(WM_APP), result.removedMessage);  // the loop still gets the message
    EXPECT_EQ(0, result.removedLParam);                           // but no call left in it
    EXPECT_EQ(1, result.runsAfterRemove);
    EXPECT_FALSE(result.anotherMessage);
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(1, deletions.load());
}

// The message box of this thread, while it is shown.
HWND findOwnBox(const std::wstring& title)
{
    const HWND box = ::FindWindowW(L"#32770", title.c_str());
    if (!box || ::GetWindowThreadProcessId(box, nullptr) != ::GetCurrentThreadId() || !::IsWindowVisible(box))
        return nullptr;
    return box;
}

// A user-interface object whose thread shows a message box; it records whether its calls ran while the
// box was up, and closes the box on request.
class BoxOwner : public BaseObject {
public:
    explicit BoxOwner(std::wstring title) : title_(std::move(title)) {}

    void onProgress(std::wstring, std::wstring, int percent)
    {
        percents.push_back(percent);
        ranInsideBox.push_back(findOwnBox(title_) != nullptr);
    }
    void onClose()
    {
        const HWND box = findOwnBox(title_);
        if (box)
            ::EndDialog(box, IDOK);
    }

    std::vector<int> percents;
    std::vector<bool> ranInsideBox;

private:
    std::wstring title_;
};

TEST(DelayedCallHook, RunsPostedCallsInsideAMessageBoxLoop)
{
    const std::wstring title = L"Tavrel delayed calls " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(::GetTickCount());
    BoxOwner owner(title);
    int boxResult = 0;
    testing_support::TestThread thread([&] {
        installDelayedCallHook();
        boxResult = ::MessageBoxW(nullptr, L"Closed by a delayed call.", title.c_str(), MB_OK);
    });
    ASSERT_TRUE(thread.started());
    owner.setThreadId(thread.id());

    // Waits until the box is up, so that every call below is posted while its modal loop runs.
    HWND box = nullptr;
    for (int i = 0; i < 1000 && !box; ++i) {
        box = ::FindWindowW(L"#32770", title.c_str());
        if (!box)
            ::Sleep(10);
    }
    ASSERT_NE(nullptr, box);

    Signal<std::wstring, std::wstring, int> progress;
    Signal<> closeRequested;
    progress.connect(&owner, &owner, &BoxOwner::onProgress);
    closeRequested.connect(&owner, &owner, &BoxOwner::onClose);
    for (int percent : {10, 20, 30})
        progress.emit(L"Delete", L"item", percent);
    closeRequested.emit();

    const bool ended = thread.join();
    if (!ended)
        ::PostMessageW(box, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(IDOK, boxResult);
    EXPECT_EQ((std::vector<int>{10, 20, 30}), owner.percents);
    EXPECT_EQ((std::vector<bool>{true, true, true}), owner.ranInsideBox);
}

// Fake posting functions. Windows refuses posts to a full queue with ERROR_NOT_ENOUGH_QUOTA; Wine
// never does, so these play the full queue.
struct FakePosting {
    std::atomic<int> attempts{0};
    std::atomic<int> refusalsLeft{0};   // refusals before real posts go through
    DWORD refusalError = ERROR_NOT_ENOUGH_QUOTA;
    HANDLE releaseOnAttempt = nullptr;  // set when the attempt count reaches releaseAttempt
    int releaseAttempt = 0;
};
FakePosting g_fake;

BOOL WINAPI refusingPoster(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int attempt = ++g_fake.attempts;
    if (g_fake.releaseOnAttempt && attempt == g_fake.releaseAttempt)
        ::SetEvent(g_fake.releaseOnAttempt);
    if (g_fake.refusalsLeft > 0) {
        --g_fake.refusalsLeft;
        ::SetLastError(g_fake.refusalError);
        return FALSE;
    }
    return ::PostThreadMessageW(threadId, message, wParam, lParam);
}

// Puts a posting function in place for one test.
class PosterOverride {
public:
    explicit PosterOverride(ThreadMessagePoster poster) : previous_(setThreadMessagePoster(poster)) {}
    ~PosterOverride() { setThreadMessagePoster(previous_); }
    PosterOverride(const PosterOverride&) = delete;
    PosterOverride& operator=(const PosterOverride&) = delete;

private:
    ThreadMessagePoster previous_;
};

void resetFake(int refusals, DWORD error)
{
    g_fake.attempts = 0;
    g_fake.refusalsLeft = refusals;
    g_fake.refusalError = error;
    g_fake.releaseOnAttempt = nullptr;
    g_fake.releaseAttempt = 0;
}

struct RefusalCase {
    const char* name;
    int refusals;
    DWORD error;
    bool delivered;
    int attempts;
};

class PostToARunningReceiver : public ::testing::TestWithParam<RefusalCase> {};

// A full queue is waited out while the receiver runs; any other refusal releases the call at once.
TEST_P(PostToARunningReceiver, RetriesOnlyAFullQueueAndRunsTheCallAtMostOnce)
{
    const RefusalCase& c = GetParam();
    MessageThread worker;
    ASSERT_TRUE(worker.ready());
    resetFake(c.refusals, c.error);
    PosterOverride poster(&refusingPoster);
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};

    EXPECT_EQ(c.delivered, postDelayedCall(worker.id(), std::make_unique<CountingCall>(runs, deletions)));
    EXPECT_EQ(c.attempts, g_fake.attempts.load());
    if (!c.delivered) {
        EXPECT_EQ(1, deletions.load());  // released before post returns, not left to leak
    }
    ASSERT_TRUE(worker.run([] {}));
    EXPECT_EQ(c.delivered ? 1 : 0, runs.load());
    EXPECT_EQ(1, deletions.load());
}

const RefusalCase kRefusalCases[] = {
    {"QueueFullThreeTimes", 3, ERROR_NOT_ENOUGH_QUOTA, true, 4},
    {"AccessDenied", 1, ERROR_ACCESS_DENIED, false, 1},
    {"InvalidThreadId", 1, ERROR_INVALID_THREAD_ID, false, 1},
};
INSTANTIATE_TEST_SUITE_P(Refusals, PostToARunningReceiver, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(PostDelayedCall, ReleasesTheCallWhenTheReceiverOfAFullQueueEndsMeanwhile)
{
    UniqueKernelHandle release = makeEvent();
    testing_support::TestThread receiver([&] {
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        waitFor(release);
    });
    ASSERT_TRUE(receiver.started());
    // The queue stays full for ever; the receiver is let go on the 5th attempt and then ends.
    resetFake(1 << 30, ERROR_NOT_ENOUGH_QUOTA);
    g_fake.releaseOnAttempt = release.get();
    g_fake.releaseAttempt = 5;
    PosterOverride poster(&refusingPoster);
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};

    EXPECT_FALSE(postDelayedCall(receiver.id(), std::make_unique<CountingCall>(runs, deletions)));
    EXPECT_GE(g_fake.attempts.load(), 5);  // it kept trying while the receiver lived
    EXPECT_EQ(1, deletions.load());
    EXPECT_EQ(0, runs.load());
}

TEST(PostDelayedCall, ReleasesTheCallAtOnceWhenTheReceiverHasEnded)
{
    DWORD endedThread = 0;
    {
        testing_support::TestThread receiver([] {});
        ASSERT_TRUE(receiver.started());
        endedThread = receiver.id();
        ASSERT_TRUE(receiver.join());
    }
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};

    EXPECT_FALSE(postDelayedCall(endedThread, std::make_unique<CountingCall>(runs, deletions)));
    EXPECT_EQ(1, deletions.load());
    EXPECT_EQ(0, runs.load());
}

// A queue that holds only a few calls at a time, as a real one fills up under a flood: outstanding
// calls are counted, and a post beyond the limit is refused as Windows refuses it.
constexpr int kSmallQueueLimit = 64;
std::atomic<int> g_queued{0};
std::atomic<int> g_refused{0};
HANDLE g_openOnFirstRefusal = nullptr;

BOOL WINAPI smallQueuePoster(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_queued.load() >= kSmallQueueLimit) {
        if (g_refused++ == 0)
            ::SetEvent(g_openOnFirstRefusal);
        ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    ++g_queued;
    return ::PostThreadMessageW(threadId, message, wParam, lParam);
}

TEST(PostDelayedCall, ProgressFloodIntoAFullQueueLosesNoCall)
{
    constexpr int kEmissions = 20000;
    MessageThread worker;
    ASSERT_TRUE(worker.ready());
    struct Ui : BaseObject {
        void onProgress(std::wstring, std::wstring item, int percent)
        {
            --g_queued;
            if (percent != received || item != std::to_wstring(percent))
                ++wrong;
            ++received;
        }
        int received = 0;
        int wrong = 0;
    } ui;
    ui.setThreadId(worker.id());
    Signal<std::wstring, std::wstring, int> stepProgress;
    stepProgress.connect(&ui, &ui, &Ui::onProgress);

    // The receiver is held until the queue is first full, so the full-queue path is surely taken.
    Gate gate;
    ASSERT_TRUE(gate.close(worker));
    g_queued = 0;
    g_refused = 0;
    UniqueKernelHandle queueFull = makeEvent();
    g_openOnFirstRefusal = queueFull.get();
    PosterOverride poster(&smallQueuePoster);
    testing_support::TestThread opener([&] {
        if (waitFor(queueFull))
            gate.open();
    });

    for (int i = 0; i < kEmissions; ++i)
        stepProgress.emit(L"Delete", std::to_wstring(i), i);
    ASSERT_TRUE(worker.run([] {}));
    EXPECT_GT(g_refused.load(), 0);
    EXPECT_EQ(kEmissions, ui.received);
    EXPECT_EQ(0, ui.wrong);
}

}  // namespace
